<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="ru_RU">
<context>
    <name>Language</name>
    <message>
        <source>неизвестный язык «%1»: ru или en</source>
        <translation>unknown language “%1”: ru or en</translation>
    </message>
</context>
<context>
    <name>ormis24</name>
    <message>
        <source>Ормис-24: управляющая программа программатора микросхем последовательной EEPROM
(серии 24, 25, 93C и 93S, от 128 байт до 64 КиБ). Записывает в микросхему файл
Intel HEX или двоичный файл, читает микросхему в файл, сравнивает микросхему с
файлом и показывает версию и серийный номер программатора.
</source>
        <translation>Ormis-24: control program of the serial EEPROM chip programmer (series 24, 25,
93C and 93S, 128 bytes to 64 KiB). Writes an Intel HEX or binary file into the
chip, reads the chip into a file, compares the chip with a file, and shows the
programmer&apos;s version and serial number.
</translation>
    </message>
    <message>
        <source>Программа работает в окне: ей нужен графический дисплей (DISPLAY или
WAYLAND_DISPLAY). Без дисплея её можно запустить под Xvfb: xvfb-run ormis24
</source>
        <translation>The program works in a window: it needs a graphical display (DISPLAY or
WAYLAND_DISPLAY). Without one it can be run under Xvfb: xvfb-run ormis24
</translation>
    </message>
    <message>
        <source>  -h, --help          показать эту справку и выйти
</source>
        <translation>  -h, --help          display this help and exit
</translation>
    </message>
    <message>
        <source>  --version           показать версию программы и выйти
</source>
        <translation>  --version           display the program&apos;s version and exit
</translation>
    </message>
    <message>
        <source>  --language ru|en    язык программы: ru (русский) или en (английский);
                      без параметра — ORMIS24_LANGUAGE, а без неё — язык
                      сеанса (LANGUAGE, LC_ALL, LC_MESSAGES, LANG): ru — русский,
                      другие языки — английский, C и POSIX — русский
</source>
        <translation>  --language ru|en    the program&apos;s language: ru (Russian) or en (English);
                      without the option ORMIS24_LANGUAGE, and without that
                      the session&apos;s (LANGUAGE, LC_ALL, LC_MESSAGES, LANG): ru
                      is Russian, other languages English, C and POSIX Russian
</translation>
    </message>
    <message>
        <source>  ORMIS24_LANGUAGE    язык программы, ru или en, если не задан --language
</source>
        <translation>  ORMIS24_LANGUAGE    ru or en: the language when --language is not given
</translation>
    </message>
    <message>
        <source>  ORMIS24_COM1, ORMIS24_COM2, ORMIS24_COM3, ORMIS24_COM4
                      устройство, которое открывает порт COM1, COM2, COM3 или
                      COM4 окна программы, например ORMIS24_COM1=/dev/ttyUSB0.
                      Без переменной порт COMn открывает n-й из последовательных
                      портов в системе: сначала USB-адаптеры (по коду
                      производителя, коду изделия и серийному номеру), затем
                      встроенные порты по имени; если портов меньше n —
                      /dev/ttyS&lt;n-1&gt;. Открыв устройство, порт остаётся за ним,
                      пока его не выберут в окне заново, даже если подключён
                      другой адаптер. Подсказка у каждого пункта выбора порта
                      показывает, что он откроет.
</source>
        <translation>  ORMIS24_COM1, ORMIS24_COM2, ORMIS24_COM3, ORMIS24_COM4
                      the device that port COM1, COM2, COM3 or COM4 of the
                      program&apos;s window opens, for example
                      ORMIS24_COM1=/dev/ttyUSB0. Without the variable, port
                      COMn opens the n-th of the system&apos;s serial ports: USB
                      adapters first (by vendor id, product id and serial
                      number), then built-in ports by name; with fewer than n
                      ports, /dev/ttyS&lt;n-1&gt;. Once it has opened a device, the
                      port keeps to it until it is chosen in the window again,
                      even if another adapter is plugged in. The tooltip of
                      each port in the choice shows what it will open.
</translation>
    </message>
    <message>
        <source>Программатор подключён к последовательному порту, и пользователю нужен доступ к
нему на чтение и запись: в Debian для этого он должен входить в группу dialout
(sudo usermod -aG dialout $USER, затем войти в систему заново).
</source>
        <translation>The programmer is connected to a serial port, and the user needs read and write
access to it: on Debian, by membership of the dialout group
(sudo usermod -aG dialout $USER, then log in again).
</translation>
    </message>
    <message>
        <source>%1. Справка: ormis24 --help</source>
        <translation>%1. Help: ormis24 --help</translation>
    </message>
    <message>
        <source>неизвестный параметр «%1»</source>
        <translation>unknown option “%1”</translation>
    </message>
    <message>
        <source>у параметра «%1» не бывает значения</source>
        <translation>option “%1” takes no value</translation>
    </message>
    <message>
        <source>у параметра «--language» нет значения</source>
        <translation>option “--language” needs a value</translation>
    </message>
    <message>
        <source>неверные параметры</source>
        <translation>invalid options</translation>
    </message>
    <message>
        <source>лишний аргумент «%1»</source>
        <translation>unexpected argument “%1”</translation>
    </message>
    <message>
        <source>ormis24: нет графического дисплея (не заданы DISPLAY и WAYLAND_DISPLAY).
Запустите программу в графическом сеансе или под Xvfb: xvfb-run ormis24
</source>
        <translation>ormis24: no graphical display (neither DISPLAY nor WAYLAND_DISPLAY is set).
Run the program in a graphical session or under Xvfb: xvfb-run ormis24
</translation>
    </message>
    <message>
        <source>ormis24: не найден перевод %1: часть текстов будет не на языке программы.
Для перевода Qt (qtbase_ru.qm) установите пакет qt6-translations-l10n.
</source>
        <translation>ormis24: translation %1 not found: some texts will not be in the program&apos;s language.
For Qt&apos;s translation (qtbase_ru.qm) install the package qt6-translations-l10n.
</translation>
    </message>
    <message>
        <source>Ормис-24</source>
        <translation>Ormis-24</translation>
    </message>
</context>
</TS>
