<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU" sourcelanguage="en">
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
