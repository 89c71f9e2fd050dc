<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ru">
<context>
    <name>files</name>
    <message>
        <source>файл занят другой программой</source>
        <translation>the file is in use by another program</translation>
    </message>
    <message>
        <source>открыть файл</source>
        <translation>open the file</translation>
    </message>
    <message>
        <source>узнать размер файла</source>
        <translation>find the size of the file</translation>
    </message>
    <message>
        <source>прочитать файл</source>
        <translation>read the file</translation>
    </message>
    <message>
        <source>файл стал короче во время чтения</source>
        <translation>the file became shorter while it was read</translation>
    </message>
    <message>
        <source>найти файл</source>
        <translation>find the file</translation>
    </message>
    <message>
        <source>файл изменила или заменила другая программа, пока он был открыт; её изменения оставлены как есть</source>
        <translation>another program changed or replaced the file while it was open; its changes are left as they are</translation>
    </message>
    <message>
        <source>заменить файл</source>
        <translation>replace the file</translation>
    </message>
    <message>
        <source>проверить файл</source>
        <translation>check the file</translation>
    </message>
    <message>
        <source>закрыть файл</source>
        <translation>close the file</translation>
    </message>
    <message>
        <source>Имя файла «%1» прочитано неточно, и ему соответствует несколько файлов. Перетащите нужный файл в окно мышью или переименуйте его.</source>
        <translation>the name &apos;%1&apos; was not read exactly, and more than one file matches it; rename the file, or drop it on the window</translation>
    </message>
    <message>
        <source>Имя файла «%1» прочитано неточно, а папку, в которой его нужно найти, нельзя просмотреть. Перетащите файл в окно мышью или переименуйте его.</source>
        <translation>the name &apos;%1&apos; was not read exactly, and the folder to find it in cannot be listed; rename the file, or drop it on the window</translation>
    </message>
    <message>
        <source>Ошибка ввода-вывода: не удалось %1 «%2»:
%3</source>
        <translation>I/O error: could not %1 &apos;%2&apos;:
%3</translation>
    </message>
    <message>
        <source>сохранить на диск папку</source>
        <translation>sync to disk the folder</translation>
    </message>
    <message>
        <source>%1
Файл «%2» уже переписан целиком, но при отключении питания его замена может не сохраниться.</source>
        <translation>%1
The file &apos;%2&apos; is rewritten whole, but its replacement may not survive a power loss.</translation>
    </message>
    <message>
        <source>записать файл</source>
        <translation>write the file</translation>
    </message>
    <message>
        <source>
файл будет восстановлен из журнала «%1» при следующем запуске</source>
        <translation>
the file will be restored from the journal &apos;%1&apos; by the next run</translation>
    </message>
    <message>
        <source>задать длину файла</source>
        <translation>set the length of the file</translation>
    </message>
    <message>
        <source>сохранить на диск файл</source>
        <translation>sync to disk the file</translation>
    </message>
    <message>
        <source>записать журнал</source>
        <translation>write the journal</translation>
    </message>
    <message>
        <source>сохранить на диск журнал</source>
        <translation>sync to disk the journal</translation>
    </message>
    <message>
        <source>создать журнал</source>
        <translation>create the journal</translation>
    </message>
    <message>
        <source>удалить журнал</source>
        <translation>remove the journal</translation>
    </message>
    <message>
        <source>восстановить после прерванной работы файл</source>
        <translation>restore after an interrupted run the file</translation>
    </message>
    <message>
        <source>файла больше нет или его заменили другим</source>
        <translation>the file is gone or was replaced by another</translation>
    </message>
    <message>
        <source>файл «%1» восстановлен после прерванной работы</source>
        <translation>the file &apos;%1&apos; was restored after an interrupted run</translation>
    </message>
    <message>
        <source>открыть папку</source>
        <translation>open the folder</translation>
    </message>
    <message>
        <source>сохранить прежнюю копию</source>
        <translation>keep the earlier copy</translation>
    </message>
    <message>
        <source>задать группу файла</source>
        <translation>set the group of the file</translation>
    </message>
    <message>
        <source>скопировать расширенные атрибуты в файл</source>
        <translation>copy the extended attributes to the file</translation>
    </message>
    <message>
        <source>задать права доступа файла</source>
        <translation>set the permissions of the file</translation>
    </message>
    <message>
        <source>создать временный файл рядом с файлом</source>
        <translation>create a temporary file beside the file</translation>
    </message>
    <message>
        <source>задать владельца и группу файла</source>
        <translation>set the owner and group of the file</translation>
    </message>
    <message>
        <source>задать время изменения файла</source>
        <translation>set the modification time of the file</translation>
    </message>
    <message>
        <source>создать папку</source>
        <translation>create the folder</translation>
    </message>
    <message>
        <source>записать в папку состояния запись о временном файле для файла</source>
        <translation>record in the state folder the temporary file for the file</translation>
    </message>
    <message>
        <source>сделать резервную копию</source>
        <translation>make the backup copy</translation>
    </message>
    <message>
        <source>создать файл</source>
        <translation>create the file</translation>
    </message>
    <message>
        <source>создать временную папку</source>
        <translation>create the temporary folder</translation>
    </message>
    <message>
        <source>открыть временную папку</source>
        <translation>open the temporary folder</translation>
    </message>
    <message>
        <source>разместить временный файл в папке</source>
        <translation>make room for the temporary file in the folder</translation>
    </message>
    <message>
        <source>удалить файл</source>
        <translation>remove the file</translation>
    </message>
    <message>
        <source>удалить папку</source>
        <translation>remove the folder</translation>
    </message>
    <message>
        <source>найти домашнюю папку</source>
        <translation>find the home folder</translation>
    </message>
    <message>
        <source>папка принадлежит другому пользователю</source>
        <translation>the folder belongs to another user</translation>
    </message>
    <message>
        <source>задать права папки</source>
        <translation>set the permissions of the folder</translation>
    </message>
    <message>
        <source>записать в папку состояния</source>
        <translation>write to the state folder</translation>
    </message>
    <message>
        <source>%1: не файловая система в памяти (tmpfs)</source>
        <translation>%1: not a file system in memory (tmpfs)</translation>
    </message>
    <message>
        <source>создать папку в памяти для открытого текста</source>
        <translation>create a folder in memory for the plain text</translation>
    </message>
    <message>
        <source>нет файловой системы в памяти, а на диск открытый текст не пишется (</source>
        <translation>there is no file system in memory, and the plain text is never written to a disk (</translation>
    </message>
    <message>
        <source>удалена папка с открытым текстом, оставленная прерванным редактированием: %1</source>
        <translation>removed the folder of plain text that an interrupted edit left: %1</translation>
    </message>
    <message>
        <source>%1
Файл «%2» уже записан целиком, но при отключении питания он может не сохраниться.</source>
        <translation>%1
The file &apos;%2&apos; is written whole, but it may not survive a power loss.</translation>
    </message>
    <message>
        <source>%1 байт</source>
        <translation>%1 bytes</translation>
    </message>
    <message>
        <source>%1 КБ</source>
        <translation>%1 KB</translation>
    </message>
    <message>
        <source>%1 МБ</source>
        <translation>%1 MB</translation>
    </message>
    <message>
        <source>%1 ГБ</source>
        <translation>%1 GB</translation>
    </message>
    <message>
        <source>нужно %1, свободно %2. Папку для временного файла задаёт переменная окружения TMPDIR: укажите в ней папку, где места больше.</source>
        <translation>%1 needed, %2 free. The folder for the temporary file is set by the TMPDIR environment variable: point it to a folder with more room.</translation>
    </message>
    <message>
        <source>изменить файл</source>
        <translation>change the file</translation>
    </message>
    <message>
        <source>узнать флаги файла</source>
        <translation>read the flags of the file</translation>
    </message>
    <message>
        <source>файл помечен как неизменяемый (флаг i); изменить его можно, только сняв этот флаг (chattr -i)</source>
        <translation>the file is marked immutable (flag i); it can be changed only once that flag is taken off (chattr -i)</translation>
    </message>
    <message>
        <source>файл помечен только для дописывания (флаг a); изменить его можно, только сняв этот флаг (chattr -a)</source>
        <translation>the file is marked append-only (flag a); it can be changed only once that flag is taken off (chattr -a)</translation>
    </message>
    <message>
        <source>узнать флаги папки</source>
        <translation>read the flags of the folder</translation>
    </message>
    <message>
        <source>; без резервной копии файл можно изменить</source>
        <translation>; without a backup copy the file can be changed</translation>
    </message>
    <message>
        <source>папка помечена как неизменяемая (флаг i), в ней не создать копию</source>
        <translation>the folder is marked immutable (flag i), no copy can be made in it</translation>
    </message>
    <message>
        <source>папка помечена только для дописывания (флаг a), в ней не заменить прежнюю копию</source>
        <translation>the folder is marked append-only (flag a), the earlier copy in it cannot be replaced</translation>
    </message>
    <message>
        <source>задать флаги файла</source>
        <translation>set the flags of the file</translation>
    </message>
    <message>
        <source>резервную копию с защитой файла здесь не сделать; без неё (флажок «Сохранить резервную копию» снят, в командной строке --no-backup) файл будет переписан на месте со всей своей защитой</source>
        <translation>a backup copy with the file&apos;s protection cannot be made here; without one (--no-backup, or the window&apos;s box unticked) the file is rewritten in place with all its protection</translation>
    </message>
    <message>
        <source>его можно изменить только на месте (%1), а эта файловая система не даёт открыть его для записи</source>
        <translation>it can be changed only in place (%1), and this file system does not let it be opened for writing</translation>
    </message>
    <message>
        <source>у него есть другие имена, жёсткие ссылки</source>
        <translation>it has other names, hard links</translation>
    </message>
    <message>
        <source>новый файл не может получить его владельца и группу</source>
        <translation>a new file cannot be given its owner and group</translation>
    </message>
    <message>
        <source>его папка помечена только для дописывания (флаг a), в ней не заменить файл</source>
        <translation>its folder is marked append-only (flag a), where no file can be replaced</translation>
    </message>
    <message>
        <source>в его папке нельзя создать новый файл</source>
        <translation>no new file can be made in its folder</translation>
    </message>
    <message>
        <source>файловая система здесь не сохраняет этого у нового файла, а без этого он отличался бы от прежнего</source>
        <translation>the file system here does not keep that for a new file, and without it the file would differ from what it was</translation>
    </message>
    <message>
        <source>Временный файл «%1» удалить не удалось: %2. Его удалит следующий запуск программы.</source>
        <translation>The temporary file &apos;%1&apos; could not be removed: %2. The next run of the program removes it.</translation>
    </message>
    <message>
        <source>
журнал оставлен: «%1»; когда файл будет таким, как вам нужно, журнал можно удалить</source>
        <translation>
the journal is kept: &apos;%1&apos;; once the file is as you want it, the journal can be removed</translation>
    </message>
    <message>
        <source>ссылка принадлежит другому пользователю</source>
        <translation>the link belongs to another user</translation>
    </message>
    <message>
        <source>ссылка ведёт в папку другого пользователя</source>
        <translation>the link leads into another user&apos;s folder</translation>
    </message>
    <message>
        <source>ссылка ведёт в папку, в которую могут войти другие пользователи</source>
        <translation>the link leads into a folder that other users may enter</translation>
    </message>
</context>
<context>
    <name>runs</name>
    <message>
        <source>не обычный файл</source>
        <translation>not a regular file</translation>
    </message>
    <message>
        <source>файл пуст</source>
        <translation>the file is empty</translation>
    </message>
    <message>
        <source>файл слишком велик: %1 байт при пределе %2 байт</source>
        <translation>the file is too large: %1 bytes, the limit is %2 bytes</translation>
    </message>
    <message>
        <source>неверный ключ</source>
        <translation>wrong key</translation>
    </message>
    <message>
        <source>файл не зашифрован</source>
        <translation>the file is not encrypted</translation>
    </message>
    <message>
        <source>Ключ может содержать только символы кодировки Windows-1251: русские и латинские буквы, цифры и обычные знаки.</source>
        <translation>the key may hold only characters that Windows-1251 has: Russian and Latin letters, digits and the usual signs</translation>
    </message>
</context>
</TS>
