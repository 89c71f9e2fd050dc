<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU" sourcelanguage="en">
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
