<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU" sourcelanguage="en">
<context>
    <name>CommandLine</name>
    <message>
        <source>Ombrel: RC4 file encryption and MD5 digests.
With no arguments it opens the window; with a file name, the window with that file.</source>
        <translation>Ombrel: шифрование файлов RC4 и MD5 хеш.
Без параметров открывает окно, с именем файла открывает окно с этим файлом.</translation>
    </message>
    <message>
        <source>Try &apos;ombrel --help&apos; for more information.</source>
        <translation>подробнее: ombrel --help</translation>
    </message>
    <message>
        <source>--rc4 does not go with --md5 or --check</source>
        <translation>--rc4 не сочетается с --md5 и --check</translation>
    </message>
    <message>
        <source>--no-backup works only with --rc4</source>
        <translation>--no-backup действует только с --rc4</translation>
    </message>
    <message>
        <source>%1 works only with --md5 and --check</source>
        <translation>%1 действует только с --md5 и --check</translation>
    </message>
    <message>
        <source>the window opens with one file; for several, give --md5 or --rc4</source>
        <translation>окно открывается с одним файлом; для нескольких укажите --md5 или --rc4</translation>
    </message>
    <message>
        <source>no files given</source>
        <translation>не указаны файлы</translation>
    </message>
    <message>
        <source>invalid number of jobs: &apos;%1&apos; (from 1 to %2)</source>
        <translation>неверное число потоков: «%1» (нужно от 1 до %2)</translation>
    </message>
    <message>
        <source>encrypted</source>
        <translation>зашифрован</translation>
    </message>
    <message>
        <source>decrypted</source>
        <translation>расшифрован</translation>
    </message>
    <message>
        <source>encrypted: %1, decrypted: %2, not done: %3</source>
        <translation>зашифровано: %1, расшифровано: %2, не обработано: %3</translation>
    </message>
    <message>
        <source>Print the MD5 digest of each file in md5sum&apos;s format (no file or &apos;-&apos;: standard input).</source>
        <translation>Вывести MD5 хеш каждого файла в формате md5sum (без файлов или «-»: стандартного ввода).</translation>
    </message>
    <message>
        <source>Check the digests in md5sum lists (no list or &apos;-&apos;: a list from standard input), as md5sum -c does.</source>
        <translation>Проверить хеши по спискам в формате md5sum (без списка или «-»: список со стандартного ввода), как md5sum -c.</translation>
    </message>
    <message>
        <source>With --md5: lines in binary mode (&apos; *&apos; before the name).</source>
        <translation>С --md5: строки в двоичном режиме (« *» перед именем).</translation>
    </message>
    <message>
        <source>With --md5: lines in text mode (the default).</source>
        <translation>С --md5: строки в текстовом режиме (по умолчанию).</translation>
    </message>
    <message>
        <source>With --md5: lines in the BSD form, &apos;MD5 (NAME) = DIGEST&apos;.</source>
        <translation>С --md5: строки в форме BSD, «MD5 (ИМЯ) = ХЕШ».</translation>
    </message>
    <message>
        <source>With --md5: lines end with a NUL byte, names unescaped; with --check: lists of that form.</source>
        <translation>С --md5: строки оканчиваются байтом NUL, имена без экранирования; с --check: списки такого вида.</translation>
    </message>
    <message>
        <source>With --check: do not print OK.</source>
        <translation>С --check: не выводить OK.</translation>
    </message>
    <message>
        <source>With --check: print nothing; the exit status tells.</source>
        <translation>С --check: ничего не выводить, итог только в коде возврата.</translation>
    </message>
    <message>
        <source>With --check: warn about each line not in md5sum&apos;s format.</source>
        <translation>С --check: предупреждать о каждой строке не в формате md5sum.</translation>
    </message>
    <message>
        <source>With --check: a line not in md5sum&apos;s format is an error.</source>
        <translation>С --check: строка не в формате md5sum — ошибка.</translation>
    </message>
    <message>
        <source>With --check: skip files that are missing.</source>
        <translation>С --check: пропускать отсутствующие файлы.</translation>
    </message>
    <message>
        <source>With --md5: hash up to N files at once (by default as many as there are processors, at most 8; 1: one at a time).</source>
        <translation>С --md5: хешировать до N файлов одновременно (по умолчанию по числу процессоров, не больше 8; 1: по одному).</translation>
    </message>
    <message>
        <source>Encrypt each file without the #$# marker and decrypt each file with it, as the RC4 button does. The key is typed on the terminal without echo (twice if there is something to encrypt) or read from the first line of standard input.</source>
        <translation>Зашифровать каждый файл без метки #$# и расшифровать каждый файл с меткой, как кнопка RC4. Ключ вводится с терминала без эха (дважды, если есть что шифровать) или читается из первой строки стандартного ввода.</translation>
    </message>
    <message>
        <source>With --rc4: keep no backup copy (.bak) before encrypting.</source>
        <translation>С --rc4: не сохранять резервную копию (.bak) перед шифрованием.</translation>
    </message>
    <message>
        <source>files</source>
        <translation>файлы</translation>
    </message>
    <message>
        <source>Files; with --check: digest lists.</source>
        <translation>Файлы; с --check: списки хешей.</translation>
    </message>
    <message>
        <source>[FILE...]</source>
        <translation>[ФАЙЛ...]</translation>
    </message>
    <message>
        <source>--new works only with --edit</source>
        <translation>--new действует только с --edit</translation>
    </message>
    <message>
        <source>--view and --edit go with no other action</source>
        <translation>--view и --edit не сочетаются с другими действиями</translation>
    </message>
    <message>
        <source>--edit changes one file</source>
        <translation>--edit изменяет один файл</translation>
    </message>
    <message>
        <source>Write the decrypted content of encrypted files to standard output, changing nothing on disk. The key is read as for --rc4.</source>
        <translation>Вывести расшифрованное содержимое зашифрованных файлов на стандартный вывод, ничего не меняя на диске. Ключ вводится как для --rc4.</translation>
    </message>
    <message>
        <source>Change an encrypted file in an editor ($VISUAL, $EDITOR, sensible-editor, vi), its plain text kept in memory only (tmpfs). The key is typed on the terminal.</source>
        <translation>Изменить зашифрованный файл в редакторе ($VISUAL, $EDITOR, sensible-editor, vi): открытый текст хранится только в памяти (tmpfs). Ключ вводится с терминала.</translation>
    </message>
    <message>
        <source>With --edit: make a new encrypted file (the key is typed twice).</source>
        <translation>С --edit: создать новый зашифрованный файл (ключ вводится дважды).</translation>
    </message>
</context>
<context>
    <name>EditCommand</name>
    <message>
        <source>the file exists already; to change it: ombrel --edit without --new</source>
        <translation>файл уже существует; для него: ombrel --edit без --new</translation>
    </message>
    <message>
        <source>the key for --edit is typed on the terminal only: the editor works on it</source>
        <translation>ключ для --edit вводится только с терминала: на нём работает редактор</translation>
    </message>
    <message>
        <source>the swap is not encrypted (%1): the text, held in memory, may be written to it</source>
        <translation>подкачка не зашифрована (%1): текст в памяти может попасть в неё</translation>
    </message>
    <message>
        <source>%1; encrypt it first: ombrel --rc4</source>
        <translation>%1; сначала зашифруйте его: ombrel --rc4</translation>
    </message>
    <message>
        <source>%1; the file is not changed</source>
        <translation>%1; файл не изменён</translation>
    </message>
    <message>
        <source>the text is not changed</source>
        <translation>текст не изменён</translation>
    </message>
    <message>
        <source>nothing was saved, no file is made</source>
        <translation>ничего не сохранено, файл не создан</translation>
    </message>
    <message>
        <source>the text is longer than 512 kb, too long to be encrypted</source>
        <translation>текст длиннее 512 kb, такой файл не зашифровать</translation>
    </message>
    <message>
        <source>%1; the file is not changed, the edited text is kept in memory: %2 (move it elsewhere and remove the folder)</source>
        <translation>%1; файл не изменён, изменённый текст сохранён в памяти: %2 (перенесите его и удалите папку)</translation>
    </message>
</context>
<context>
    <name>EditorProcess</name>
    <message>
        <source>the editor %1 could not be started: %2</source>
        <translation>не удалось запустить редактор %1: %2</translation>
    </message>
    <message>
        <source>the editor %1 exited with status %2</source>
        <translation>редактор %1 завершился с кодом %2</translation>
    </message>
    <message>
        <source>the editor %1 was ended by signal %2 (%3)</source>
        <translation>редактор %1 остановлен сигналом %2 (%3)</translation>
    </message>
</context>
<context>
    <name>KeyEntry</name>
    <message>
        <source>no key was given</source>
        <translation>ключ не введён</translation>
    </message>
    <message>
        <source>the key could not be read: %1</source>
        <translation>ключ не прочитан: %1</translation>
    </message>
    <message>
        <source>the key could not be read: the terminal does not let echo be turned off</source>
        <translation>ключ не прочитан: терминал не даёт отключить эхо</translation>
    </message>
    <message>
        <source>Key: </source>
        <translation>Ключ: </translation>
    </message>
    <message>
        <source>Key again: </source>
        <translation>Ключ ещё раз: </translation>
    </message>
    <message>
        <source>the keys do not match</source>
        <translation>ключи не совпадают</translation>
    </message>
    <message>
        <source>the key is not UTF-8</source>
        <translation>ключ не в кодировке UTF-8</translation>
    </message>
    <message>
        <source>the key is empty</source>
        <translation>ключ пуст</translation>
    </message>
</context>
<context>
    <name>NoDisplay</name>
    <message>
        <source>no display found; &apos;ombrel --help&apos; lists the command-line modes</source>
        <translation>дисплей не найден; режимы командной строки перечисляет «ombrel --help»</translation>
    </message>
</context>
<context>
    <name>TerminalOutput</name>
    <message>
        <source>write error: %1</source>
        <translation>ошибка записи: %1</translation>
    </message>
</context>
<context>
    <name>TerminalWindow</name>
    <message>
        <source>error: %1</source>
        <translation>Ошибка: %1</translation>
    </message>
</context>
<context>
    <name>WindowLoader</name>
    <message>
        <source>cannot find the window&apos;s library: /proc/self/exe does not name the program</source>
        <translation>библиотека окна не найдена: /proc/self/exe не указывает на программу</translation>
    </message>
    <message>
        <source>no such file</source>
        <translation>нет такого файла</translation>
    </message>
    <message>
        <source>cannot load the window&apos;s library: %1</source>
        <translation>не удалось загрузить библиотеку окна: %1</translation>
    </message>
</context>
</TS>
