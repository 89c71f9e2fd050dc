// The main window: one fixed-size form with the mode box, the file and key
// fields, the two run buttons, the progress bar and the status bar. It is also
// the window the file runs drive, through WindowOps.
#pragma once

#include "EventPump.h"
#include "WindowOps.h"

#include <QWidget>

#include <memory>

class OpenFileDialog;
class ProgressAdaptor;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QToolButton;

class TMainForm : public QWidget, public WindowOps {
    Q_OBJECT
public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    // The controls, owned by the form; each also carries its name as its
    // objectName.
    OpenFileDialog* OpenDialog;
    QLineEdit* KeyEdit;
    QPushButton* RC4Button;
    QPushButton* MD5Button;
    QLabel* Lbl1;
    QProgressBar* ProgressBar;
    QComboBox* AlgBox;
    QStatusBar* Status;
    QLabel* Lbl2;
    QCheckBox* CheckBox1;
    QLineEdit* FileEdit;
    QToolButton* OpnBtn;
    QLabel* Label1;

    // 1 while a run works, 0 when idle.
    int Tag() const { return tag_; }
    // The status bar's one line.
    QString statusText() const;
    const ProgressAdaptor& progress() const { return *progress_; }
    EventPump& eventPump() { return pump_; }

    // Puts text into FileEdit as the name of the file whose name's bytes are
    // nativePath (empty: only the text is known). The bytes are forgotten once
    // the text is edited or set otherwise.
    void setFilePath(const QString& text, const QByteArray& nativePath);

    // The event handlers.
    void KeyEditChange();
    void RC4ButtonClick();
    void MD5ButtonClick();
    void AlgBoxChange();
    void FormMouseMove();
    void CheckBox1MouseMove();
    void ProgressBarMouseMove();
    void OpnBtnClick();
    void FileEditChange();

    // What the runs may read from and do to the window.
    QString fileText() const override;
    QByteArray filePathBytes() const override;
    QString keyText() const override;
    bool backupChecked() const override;
    void setFileText(const QString& text) override;
    void setKeyText(const QString& text) override;
    using QWidget::setEnabled;
    void setEnabled(Control control, bool enabled) override;
    void showProgress() override;
    void setProgressPosition(std::int64_t position) override;
    void setProgressMax(std::int64_t max) override;
    void stepProgressBy(std::int64_t steps) override;
    using QWidget::setCursor;
    void setCursor(CursorShape shape) override;
    void setTag(int busy) override;
    void processMessages() override;
    void processMessagesWhileWaiting() override;
    // True for an Escape during a digest too, which stops the run without
    // closing the window.
    bool closeRequested() const override { return closeRequested_ || stopRequested_; }
    void showMessage(const QString& text) override;
    // The design's text, and after it the name of the file refused.
    void refuse(const QString& design, const QString& meant) override;
    void runDone(RunOutcome outcome, const QString& path) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Runs one file run to its end, then closes the window if that was asked
    // for meanwhile.
    void runToEnd(void (*run)(WindowOps&));

private:
    void createControls();
    void connectHandlers();
    void orderTabs();
    void trackPointer();
    void fitIntoDesktop();
    void labelKeyEdit();
    void clickRunButton();
    void stopRun();
    void setStatusText(const QString& text);
    void showStatus(const QString& shown, const QString& full);
    QWidget* widgetOf(Control control) const;
    // The bytes of the one local file being dropped; empty when it is no file.
    QByteArray droppedPath(const QDropEvent& event) const;
    bool acceptAsCopy(QDropEvent* event) const;

    std::unique_ptr<ProgressAdaptor> progress_;
    EventPump pump_;
    int tag_ = 0;
    bool running_ = false;
    bool closeRequested_ = false;
    bool stopRequested_ = false;
    QByteArray fileBytes_;  // the bytes behind FileEdit's text, see setFilePath()
    QString fileBytesText_; // the text they came with
};

// The one main window, created at start-up.
extern TMainForm* MainForm;
