// The form's controls as designed: names, captions, places and sizes in pixels
// at 96 pixels per inch (Qt scales them on denser screens), fonts, tab order.
#include "FormFont.h"
#include "KeyEditAccessible.h"
#include "MainForm.h"
#include "MaskCharStyle.h"
#include "OpenFileDialog.h"
#include "ProgressAdaptor.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QToolButton>

namespace {

template <class Control>
Control* Place(Control* control, const char* name, int left, int top, int width, int height)
{
    control->setObjectName(QLatin1String(name));
    control->setGeometry(left, top, width, height);
    return control;
}

} // namespace

TMainForm::TMainForm(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Ombrel v1.0"));
    // A fixed single border with the system menu and the minimise button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(287, 276);
    move(195, 117);
    setFont(FormFont(10));
    setAcceptDrops(true);
    // KeyEdit is read-only for screen readers too while it shows a digest:
    // its interface must be ours from the first time anything asks for it.
    QAccessible::installFactory(&KeyEditAccessible);

    createControls();
    connectHandlers();
    orderTabs();
    trackPointer();
    fitIntoDesktop();
    KeyEdit->setFocus();
}

TMainForm::~TMainForm() = default;

void TMainForm::createControls()
{
    OpenDialog = new OpenFileDialog(this);

    AlgBox = Place(new QComboBox(this), "AlgBox", 24, 16, 241, 21);
    AlgBox->addItems({QStringLiteral("RC4 шифрование"), QStringLiteral("MD5 хеш")});
    AlgBox->setCurrentIndex(0);

    Label1 = Place(new QLabel(QStringLiteral("Имя файла:"), this), "Label1", 24, 56, 60, 13);

    FileEdit = Place(new QLineEdit(this), "FileEdit", 24, 72, 225, 21);
    // A file dropped anywhere on the window is taken by the form, as a file.
    FileEdit->setAcceptDrops(false);

    OpnBtn = Place(new QToolButton(this), "OpnBtn", 256, 72, 23, 22);
    OpnBtn->setText(QStringLiteral("..."));
    OpnBtn->setToolTip(QStringLiteral("Открыть"));
    OpnBtn->setAutoRaise(true);
    OpnBtn->setFocusPolicy(Qt::NoFocus);

    Lbl1 = Place(new QLabel(QStringLiteral("Введите ключ для шифрования/дешифрования:"), this), "Lbl1", 24,
                 101, 242, 13);
    Lbl1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Lbl1->setFont(FormFont(11));
    // The design's labels size themselves to their text; a caption a few pixels
    // wider in the substitute font grows evenly on both sides of its centre.
    if (const int extra = QFontMetrics(Lbl1->font()).horizontalAdvance(Lbl1->text()) - Lbl1->width();
        extra > 0)
        Lbl1->setGeometry(Lbl1->geometry().adjusted(-(extra + 1) / 2, 0, (extra + 1) / 2, 0));

    Lbl2 = Place(new QLabel(QStringLiteral("MD5 хеш выбранного файла:"), this), "Lbl2", 24, 101, 147, 13);
    Lbl2->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Lbl2->hide();

    KeyEdit = Place(new QLineEdit(this), "KeyEdit", 24, 116, 241, 21);
    KeyEdit->setEchoMode(QLineEdit::Password);
    KeyEdit->setAcceptDrops(false);

    RC4Button = Place(new QPushButton(QStringLiteral("RC4"), this), "RC4Button", 64, 148, 159, 26);
    RC4Button->setFont(FormFont(19));
    RC4Button->setEnabled(false);

    MD5Button = Place(new QPushButton(QStringLiteral("MD5"), this), "MD5Button", 64, 148, 159, 26);
    MD5Button->setFont(FormFont(19));
    MD5Button->hide();

    CheckBox1 =
        Place(new QCheckBox(QStringLiteral("Сохранить резервную копию"), this), "CheckBox1", 8, 188, 167, 15);
    CheckBox1->setChecked(true);

    ProgressBar = Place(new QProgressBar(this), "ProgressBar", 6, 224, 275, 17);
    ProgressBar->setTextVisible(false);
    progress_ = std::make_unique<ProgressAdaptor>(*ProgressBar);

    Status = Place(new QStatusBar(this), "Status", 0, 257, 287, 19);
    Status->setSizeGripEnabled(false);

    // Made last of the form's children, so that it is deleted after KeyEdit,
    // which uses it to its end.
    auto* mask = new MaskCharStyle(QLatin1Char('@'));
    mask->setParent(this);
    KeyEdit->setStyle(mask);
}

void TMainForm::connectHandlers()
{
    connect(KeyEdit, &QLineEdit::textChanged, this, &TMainForm::KeyEditChange);
    connect(FileEdit, &QLineEdit::textChanged, this, &TMainForm::FileEditChange);
    connect(AlgBox, &QComboBox::currentIndexChanged, this, &TMainForm::AlgBoxChange);
    connect(RC4Button, &QPushButton::clicked, this, &TMainForm::RC4ButtonClick);
    connect(MD5Button, &QPushButton::clicked, this, &TMainForm::MD5ButtonClick);
    connect(OpnBtn, &QToolButton::clicked, this, &TMainForm::OpnBtnClick);
}

void TMainForm::orderTabs()
{
    // OpnBtn takes no focus, nor does ProgressBar.
    QWidget::setTabOrder(KeyEdit, RC4Button);
    QWidget::setTabOrder(RC4Button, MD5Button);
    QWidget::setTabOrder(MD5Button, AlgBox);
    QWidget::setTabOrder(AlgBox, CheckBox1);
    QWidget::setTabOrder(CheckBox1, FileEdit);
}

void TMainForm::trackPointer()
{
    // Hints follow the pointer without a button held, and a disabled control
    // passes the pointer on to the form, so every control is watched.
    setMouseTracking(true);
    const QList<QWidget*> controls = findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* control : controls) {
        control->setMouseTracking(true);
        control->installEventFilter(this);
        const QList<QWidget*> parts = control->findChildren<QWidget*>();
        for (QWidget* part : parts)
            part->setMouseTracking(true);
    }
}
