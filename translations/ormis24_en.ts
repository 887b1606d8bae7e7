<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="ru_RU">
<context>
    <name>CliTexts</name>
    <message>
        <source> Справка: ormis24-cli --help</source>
        <translation> Help: ormis24-cli --help</translation>
    </message>
    <message>
        <source>не задана команда.</source>
        <translation>no command given.</translation>
    </message>
    <message>
        <source>неизвестная команда «%1».</source>
        <translation>unknown command &quot;%1&quot;.</translation>
    </message>
    <message>
        <source>неизвестный параметр «%1».</source>
        <translation>unknown option &quot;%1&quot;.</translation>
    </message>
    <message>
        <source>у параметра не задано значение.</source>
        <translation>an option has no value.</translation>
    </message>
    <message>
        <source>неизвестная микросхема «%1»: нужно СЕМЕЙСТВО:ОБЪЁМ, например 24:64 или 93C:86; список: ormis24-cli chips</source>
        <translation>unknown chip &quot;%1&quot;: FAMILY:SIZE is needed, e.g. 24:64 or 93C:86; the list: ormis24-cli chips</translation>
    </message>
    <message>
        <source>неверный порт «%1»: нужно COMn или путь к устройству.</source>
        <translation>bad port &quot;%1&quot;: COMn or a device path is needed.</translation>
    </message>
    <message>
        <source>команде %1 нужен ФАЙЛ.</source>
        <translation>the command %1 needs a FILE.</translation>
    </message>
    <message>
        <source>лишний аргумент «%1».</source>
        <translation>extra argument &quot;%1&quot;.</translation>
    </message>
    <message>
        <source>строка не начинается с двоеточия</source>
        <translation>the line does not begin with a colon</translation>
    </message>
    <message>
        <source>в записи не шестнадцатеричные цифры, или она короче своей длины</source>
        <translation>the record holds a character that is no hex digit, or is shorter than its length</translation>
    </message>
    <message>
        <source>неверная контрольная сумма записи</source>
        <translation>the record&apos;s checksum is wrong</translation>
    </message>
    <message>
        <source>тип записи не 00, 01 или 02; записи 04 и 05 уберите: srec_cat файл.hex -intel -o новый.hex -intel -address-length=2</source>
        <translation>the record&apos;s type is not 00, 01 or 02; remove records 04 and 05: srec_cat file.hex -intel -o new.hex -intel -address-length=2</translation>
    </message>
    <message>
        <source>нет записи конца файла :00000001FF</source>
        <translation>there is no end-of-file record :00000001FF</translation>
    </message>
    <message>
        <source>нет такого файла</source>
        <translation>no such file</translation>
    </message>
    <message>
        <source>нет такой папки</source>
        <translation>no such folder</translation>
    </message>
    <message>
        <source>часть пути — не папка</source>
        <translation>part of the path is not a folder</translation>
    </message>
    <message>
        <source>это папка</source>
        <translation>it is a folder</translation>
    </message>
    <message>
        <source>это не обычный файл</source>
        <translation>it is not a regular file</translation>
    </message>
    <message>
        <source>нет прав доступа</source>
        <translation>permission denied</translation>
    </message>
    <message>
        <source>файловая система только для чтения</source>
        <translation>read-only file system</translation>
    </message>
    <message>
        <source>файл или папка защищены от изменений (chattr +i)</source>
        <translation>the file or its folder is marked unchangeable (chattr +i)</translation>
    </message>
    <message>
        <source>файл занят другой программой</source>
        <translation>another program holds the file</translation>
    </message>
    <message>
        <source>параметр %1 не подходит к команде %2.</source>
        <translation>the option %1 does not go with the command %2.</translation>
    </message>
    <message>
        <source>--json нельзя совместить с «read -»: стандартный вывод занят данными.</source>
        <translation>--json cannot go with &quot;read -&quot;: standard output carries the data.</translation>
    </message>
    <message>
        <source>порт «%1» указан дважды: у каждого программатора свой порт.</source>
        <translation>the port &quot;%1&quot; is given twice: every programmer has a port of its own.</translation>
    </message>
    <message>
        <source>-p all нельзя совместить с другими -p: all уже берёт все USB-порты.</source>
        <translation>-p all cannot go with other -p: all takes every USB port already.</translation>
    </message>
    <message>
        <source>«read -» — только с одним программатором: укажите один -p или файл.</source>
        <translation>&quot;read -&quot; works with one programmer only: give one -p, or a file.</translation>
    </message>
    <message>
        <source>-p all: в системе нет USB-портов. Подключите программаторы и проверьте: ormis24-cli ports</source>
        <translation>-p all: there is no USB port. Plug the programmers in and check: ormis24-cli ports</translation>
    </message>
    <message>
        <source>предупреждение: в файле %1 байт, в микросхеме %2; используются первые %2 байт.</source>
        <translation>warning: the file holds %1 bytes, the chip %2; the first %2 bytes are used.</translation>
    </message>
    <message>
        <source>два чтения различаются по адресу 0x%1: 0x%2 и 0x%3. Проверьте, как микросхема держится в панели, и прочитайте снова.</source>
        <translation>the two reads differ at address 0x%1: 0x%2 and 0x%3. Check how the chip sits in the socket and read again.</translation>
    </message>
    <message>
        <source>проверка после записи: %1</source>
        <translation>read-back after writing: %1</translation>
    </message>
    <message>
        <source>микросхема не стёрта: по адресу 0x%1 байт 0x%2, всего байт не 0xFF: %3. Сотрите её: ormis24-cli erase</source>
        <translation>the chip is not erased: byte 0x%2 at address 0x%1, bytes that are not 0xFF: %3. Erase it: ormis24-cli erase</translation>
    </message>
    <message>
        <source>%1 байт</source>
        <translation>%1 bytes</translation>
    </message>
    <message>
        <source>%1 (%2 байт)</source>
        <translation>%1 (%2 bytes)</translation>
    </message>
    <message>
        <source>предупреждение: верхняя половина прочитанного повторяет нижнюю; вероятно, микросхема меньше выбранной: %1. Проверьте выбор микросхемы.</source>
        <translation>warning: the upper half of what was read repeats the lower half; the chip is probably smaller than the one selected: %1. Check the chip selection.</translation>
    </message>
    <message>
        <source>различающихся байт: %1</source>
        <translation>differing bytes: %1</translation>
    </message>
    <message>
        <source>0x%1: ожидалось 0x%2, получено 0x%3</source>
        <translation>0x%1: expected 0x%2, found 0x%3</translation>
    </message>
    <message>
        <source>Открыт порт %1; если программатор подключён к другому порту, укажите его в -p.</source>
        <translation>The port opened was %1; if the programmer is on another port, give it with -p.</translation>
    </message>
    <message>
        <source>не удалось вывести данные в стандартный вывод.</source>
        <translation>could not write the data to standard output.</translation>
    </message>
    <message>
        <source>прервано.</source>
        <translation>interrupted.</translation>
    </message>
    <message>
        <source>не могу дописать журнал %1. Проверьте путь и права.</source>
        <translation>cannot append to the log %1. Check the path and the permissions.</translation>
    </message>
    <message>
        <source>Запись</source>
        <translation>Writing</translation>
    </message>
    <message>
        <source>Чтение</source>
        <translation>Reading</translation>
    </message>
    <message>
        <source>Сравнение</source>
        <translation>Comparing</translation>
    </message>
    <message>
        <source>Обмен</source>
        <translation>Exchange</translation>
    </message>
    <message>
        <source>%1 %2 %  %3 / %4 байт  %5 байт/с</source>
        <translation>%1 %2 %  %3 / %4 bytes  %5 bytes/s</translation>
    </message>
    <message>
        <source>  осталось %1 с</source>
        <translation>  %1 s left</translation>
    </message>
    <message>
        <source>микросхема %1: %2</source>
        <translation>chip %1: %2</translation>
    </message>
    <message>
        <source>извлеките микросхему…</source>
        <translation>take the chip out…</translation>
    </message>
    <message>
        <source>установите следующую микросхему…</source>
        <translation>put the next chip in…</translation>
    </message>
    <message>
        <source>порт  что открывает сейчас</source>
        <translation>port  what it opens now</translation>
    </message>
    <message>
        <source>последовательные порты в системе:</source>
        <translation>serial ports present:</translation>
    </message>
    <message>
        <source>последовательных портов в системе нет.</source>
        <translation>there is no serial port.</translation>
    </message>
    <message>
        <source>  микросхема %1</source>
        <translation>  chip %1</translation>
    </message>
    <message>
        <source>  прошлая: </source>
        <translation>  last: </translation>
    </message>
    <message>
        <source>связь с программатором…</source>
        <translation>reaching the programmer…</translation>
    </message>
    <message>
        <source>завершено</source>
        <translation>finished</translation>
    </message>
    <message>
        <source>версия %1</source>
        <translation>version %1</translation>
    </message>
    <message>
        <source>%1: прошли %2, не прошли %3, код %4</source>
        <translation>%1: %2 passed, %3 failed, code %4</translation>
    </message>
    <message>
        <source>микросхема  байт  страница  семейство</source>
        <translation>chip  bytes  page  family</translation>
    </message>
    <message>
        <source>--json и --csv — два вида одного отчёта: укажите один.</source>
        <translation>--json and --csv are two forms of one report: give one of them.</translation>
    </message>
    <message>
        <source>%1 — только вместе с --serial АДРЕС:КОДИРОВКА:ШИРИНА.</source>
        <translation>%1 only goes with --serial ADDR:ENCODING:WIDTH.</translation>
    </message>
    <message>
        <source>с --serial нужен файл номеров: --serial-file ФАЙЛ. В нём записан каждый выданный номер, и ни один не выдаётся дважды.</source>
        <translation>--serial needs a numbers file: --serial-file FILE. It records every number handed out, so that none is handed out twice.</translation>
    </message>
    <message>
        <source>--serial нельзя совместить с --no-verify: номер считается использованным, только когда проверка подтвердила его в микросхеме.</source>
        <translation>--serial cannot go with --no-verify: a number counts as used only once the read-back has found it in the chip.</translation>
    </message>
    <message>
        <source>OK! Номер %1.</source>
        <translation>OK! Number %1.</translation>
    </message>
    <message>
        <source>у файла атрибут «только чтение»</source>
        <translation>the file has the read-only attribute</translation>
    </message>
    <message>
        <source>неизвестный формат «%1»: нужно hex, srec или bin.</source>
        <translation>unknown format &quot;%1&quot;: hex, srec or bin is needed.</translation>
    </message>
    <message>
        <source>диапазон «%1» пуст: длина должна быть больше 0.</source>
        <translation>the range &quot;%1&quot; is empty: the length must be above 0.</translation>
    </message>
    <message>
        <source>в диапазоне «%1» конец меньше начала: нужно НАЧАЛО:КОНЕЦ.</source>
        <translation>in the range &quot;%1&quot; the end is below the start: START:END is needed.</translation>
    </message>
    <message>
        <source>диапазон «%1» выходит за микросхему: в ней %2 байт, адреса %3.</source>
        <translation>the range &quot;%1&quot; reaches past the chip: it holds %2 bytes, addresses %3.</translation>
    </message>
    <message>
        <source>неверный диапазон «%1»: нужно НАЧАЛО:КОНЕЦ (конец входит) или НАЧАЛО+ДЛИНА, числа десятичные или 0x…</source>
        <translation>bad range &quot;%1&quot;: START:END (END included) or START+LENGTH is needed, the numbers decimal or 0x…</translation>
    </message>
    <message>
        <source>с --no-verify диапазон должен начинаться и кончаться на границе страницы (%1 байт), а %2 — нет: байты страницы вне диапазона записываются заново, как прочитаны, и подтвердить их может только проверка. Уберите --no-verify.</source>
        <translation>with --no-verify the range must start and end on a page boundary (%1 bytes), and %2 does not: the bytes of a page outside the range are written again, as read, and only the read-back can prove them. Leave --no-verify out.</translation>
    </message>
    <message>
        <source>неверное смещение «%1»: нужно число, десятичное или 0x…</source>
        <translation>bad offset &quot;%1&quot;: a number is needed, decimal or 0x…</translation>
    </message>
    <message>
        <source>смещение «%1» за концом микросхемы: в ней %2 байт, адреса %3.</source>
        <translation>the offset &quot;%1&quot; lies past the chip&apos;s end: it holds %2 bytes, addresses %3.</translation>
    </message>
    <message>
        <source>--offset — только для двоичного файла: в Intel HEX и S-record адрес стоит в каждой записи.</source>
        <translation>--offset is for a binary file only: in Intel HEX and S-records every record carries its address.</translation>
    </message>
    <message>
        <source>в диапазоне %1 нет ни одного байта файла %2: файл даёт %3. Двоичный файл ложится с адреса --offset (по умолчанию 0).</source>
        <translation>the range %1 holds not a single byte of the file %2: the file gives %3. A binary file lies from the address --offset gives (0 by default).</translation>
    </message>
    <message>
        <source>в файле %1 нет ни одного байта данных.</source>
        <translation>the file %1 holds not a single byte of data.</translation>
    </message>
    <message>
        <source>предупреждение: файл даёт байты %1, диапазон — %2; байты диапазона вне файла — 0xFF.</source>
        <translation>warning: the file gives the bytes %1, the range is %2; the range&apos;s bytes outside the file are 0xFF.</translation>
    </message>
    <message>
        <source>файл ложится на адреса %1, за конец микросхемы: в ней %2 байт, адреса %3.</source>
        <translation>the file lies at the addresses %1, past the chip&apos;s end: it holds %2 bytes, addresses %3.</translation>
    </message>
    <message>
        <source>байты страницы рядом с диапазоном читаются по-разному: по адресу 0x%1 то 0x%2, то 0x%3. Ничего не записано. Проверьте, как микросхема держится в панели, и запишите снова.</source>
        <translation>the bytes of a page beside the range read differently: at the address 0x%1 now 0x%2, now 0x%3. Nothing was written. Check how the chip sits in the socket, and write again.</translation>
    </message>
    <message>
        <source>имя файла не называет формат, а по первым знакам это Intel HEX; если это двоичный файл, укажите -f bin.</source>
        <translation>the file&apos;s name tells no format, and its first characters are Intel HEX; if it is a binary file, give -f bin.</translation>
    </message>
    <message>
        <source>имя файла не называет формат, а по первым знакам это S-record; если это двоичный файл, укажите -f bin.</source>
        <translation>the file&apos;s name tells no format, and its first characters are S-records; if it is a binary file, give -f bin.</translation>
    </message>
    <message>
        <source>встроенные COM-порты — нет</source>
        <translation>not built-in COM ports</translation>
    </message>
    <message>
        <source>                       устройство, которое открывает COM1 … COM4, например ORMIS24_COM1=COM7;
                       без переменной COMn — порт, который система называет COMn (как в
                       диспетчере устройств); устройство выбирается один раз, в начале работы,
                       для всех микросхем
</source>
        <translation>                       the device COM1 … COM4 opens, e.g. ORMIS24_COM1=COM7;
                       without the variable COMn is the port the system calls COMn (as the
                       Device Manager shows it); the device is chosen once, at the start,
                       for every chip
</translation>
    </message>
    <message>
        <source>ttyUSB, ttyACM; встроенные ttyS — нет</source>
        <translation>ttyUSB, ttyACM; not built-in ttyS</translation>
    </message>
    <message>
        <source>                       устройство, которое открывает COM1 … COM4, например ORMIS24_COM1=/dev/ttyUSB0;
                       без переменной COMn — n-й последовательный порт в системе (сначала
                       USB-адаптеры по производителю, изделию и серийному номеру, затем
                       остальные по имени), а если портов меньше n — /dev/ttyS&lt;n-1&gt;;
                       устройство выбирается один раз, в начале работы, для всех микросхем
</source>
        <translation>                       the device COM1 … COM4 opens, e.g. ORMIS24_COM1=/dev/ttyUSB0;
                       without the variable COMn is the n-th serial port present (USB
                       adapters first, by maker, product and serial number, then the
                       others by name), or /dev/ttyS&lt;n-1&gt; when there are fewer than n;
                       the device is chosen once, at the start, for every chip
</translation>
    </message>
    <message>
        <source>Для доступа к порту пользователь должен входить в группу dialout.
</source>
        <translation>To reach the port the user must be a member of the dialout group.
</translation>
    </message>
    <message>
        <source>Usage: ormis24-cli [ПАРАМЕТРЫ] КОМАНДА [ФАЙЛ]
Программатор последовательной EEPROM Ормис-24 из командной строки: для сценариев, сборки
прошивок и производственных стендов. Те же операции и тот же обмен, что в окне программы.

Commands:
  info                 версия и серийный номер программатора
  chips                все микросхемы каталога: имя, объём в байтах, размер страницы, семейство
  ports                что открывают COM1..COM4 сейчас; все последовательные порты в системе
  read ФАЙЛ            прочитать микросхему в ФАЙЛ («-»: байты в стандартный вывод)
  write ФАЙЛ           записать ФАЙЛ в микросхему, затем прочитать записанное и сравнить
  compare ФАЙЛ         сравнить микросхему с ФАЙЛОМ
  blank                прочитать всю микросхему и проверить, что она стёрта (все байты 0xFF)
  erase                стереть микросхему: записать 0xFF во все байты, затем прочитать и сравнить
  report ЖУРНАЛ…       отчёт о производстве по журналам --log (несколько стендов или дней сразу)

Options:
  -p, --port ПОРТ      COMn (COM1..COM4 — как в окне) или путь к устройству (по умолчанию COM1);
                       имя существующего файла (например, ссылки com1) — это сам файл;
                       несколько -p — несколько программаторов сразу (см. Stations);
                       -p all — все USB-порты в системе (%1)
  -c, --chip ИМЯ       СЕМЕЙСТВО:ОБЪЁМ: 24:01 … 24:512, 25:010 … 25:256, 93C:46 … 93C:86,
                       93S:46 … 93S:86, в любом регистре (по умолчанию 24:64, как в окне)
  -f, --format ФОРМАТ  hex, srec или bin; по умолчанию по имени: .hex и .ihx — Intel HEX; .s19,
                       .s28, .s37, .srec и .mot — S-record; .bin — двоичный; у другого имени
                       формат по содержимому, а read в такой файл пишет двоичный (см. Formats)
      --range ДИАПАЗОН read, write, compare, blank, erase: только адреса НАЧАЛО:КОНЕЦ (конец
                       входит) или НАЧАЛО+ДЛИНА, числа десятичные или 0x… (см. Ranges)
      --offset N       write, compare: двоичный файл ложится с адреса N; без --range — ровно
                       его байты
      --no-verify      write, erase: не читать записанное обратно
      --twice          read: прочитать микросхему дважды и принять, только если чтения совпали
      --all            compare: сообщить о каждом несовпадающем байте (число и первые 20 адресов)
      --repeat         write: программировать микросхему за микросхемой; после каждой ждать, пока
                       её извлекут и установят следующую; Ctrl-C завершает серию её отчётом
      --log ФАЙЛ       дописывать в ФАЙЛ строку о каждой микросхеме: время, команда, серийный
                       номер программатора, порт, микросхема, файл, SHA-256, результат; у write
                       ещё номер микросхемы, SHA-256 образа и время; последняя строка серии —
                       её отчёт
      --json           в конце вывести один объект JSON в стандартный вывод (не с «read -»)
      --serial АДРЕС:КОДИРОВКА:ШИРИНА
                       write: записать в каждую микросхему её собственный номер по АДРЕСУ
                       (десятичный или 0x…); КОДИРОВКА: le или be — двоичный, ШИРИНА 1–8 байт;
                       bcd — две цифры в байте, 1–10 байт; dec или hex — ASCII-цифры, 1–20 или
                       1–16 знаков. Поле должно лежать в микросхеме и в данных файла
      --serial-prefix ТЕКСТ
                       печатный ASCII (до 32 знаков) перед номером, внутри поля
      --serial-start N первый номер (десятичный или 0x…)
      --serial-step K  шаг номеров (по умолчанию 1)
      --serial-last N  последний номер: станция, которой нужен больший, останавливается
      --serial-file ФАЙЛ
                       файл номеров, обязателен с --serial: каждый выданный номер и его
                       состояние; новый запуск продолжает после наибольшего номера в нём
      --serial-reissue выдать снова номера без итога, оставшиеся от прерванного запуска
                       (kill -9, отключение питания), после проверки их микросхем
      --csv            report: отчёт в CSV вместо текста
  -q, --quiet          выводить только ошибки
  -v, --verbose        трассировка обмена и операций в стандартный поток ошибок
      --language ЯЗЫК  ru или en: язык сообщений и справки (иначе ORMIS24_LANGUAGE, затем язык
                       сеанса: русский для русского и для C/POSIX, английский для остальных)
  -h, --help           эта справка
      --version        версия программы

Exit status:
  0    выполнено; для compare и проверки после write и erase: совпадает;
       для blank: все байты 0xFF
  1    содержимое различается: compare, проверка после write и erase, два чтения --twice
       (первый несовпадающий адрес и оба байта — в стандартном потоке ошибок);
       blank: не все байты 0xFF (первый такой адрес, его байт и число таких байт);
       write --range: байты страницы рядом с диапазоном читаются по-разному, ничего не записано
  2    ошибка вызова: неизвестная команда или параметр, неверное имя микросхемы, нет ФАЙЛА или
       лишний; диапазон или смещение не на микросхеме, в диапазоне нет ни одного байта файла
  3    файл: не открывается или не читается, ошибка Intel HEX или S-record (код и строка), не
       сохраняется;
       файл номеров не открывается, повреждён или не принял запись; номера кончились
  4    порт не открывается (нет устройства, занят другой программой, нет прав)
  5    программатор не отвечает
  6    панель пуста, либо тип микросхемы не соответствует выбранному
  7    микросхема не записывается: ошибка записи или 93S защищена от записи
  130  прервано сигналом SIGINT или SIGTERM

Intel HEX errors:
  «Ошибка N в строке M!»: файл не прочитан, микросхема не тронута. N — что не так:
  1    строка не начинается с двоеточия
  2    в записи не шестнадцатеричные цифры, или она короче своей длины
  3    неверная контрольная сумма записи
  4    тип записи не 00, 01 или 02. Записи 04 (часто «:020000040000FA» в начале файла) и 05
       не читаются; для данных до 64 КиБ их убирает srec_cat из пакета srecord:
       srec_cat файл.hex -intel -o новый.hex -intel -address-length=2
  5    нет записи конца файла :00000001FF

S-record errors:
  «Ошибка N в строке M (S-record): …»: файл не прочитан, микросхема не тронута. Записи S0
  (заголовок), S1–S3 (данные с 16-, 24- и 32-битным адресом), S5 и S6 (счётчики), S7–S9 (конец),
  в любом порядке; байт, заданный дважды, должен совпадать. N — что не так:
  1    строка не начинается с S
  2    после типа записи не шестнадцатеричная цифра
  3    неверная контрольная сумма записи
  4    тип записи S4 или S без цифры
  5    нет записи конца S7, S8 или S9 (или совпавшего счётчика S5 или S6 последней записью)
  6    длина записи не совпадает с числом байтов в строке; данные в записи счётчика или конца
  7    данные по адресу больше FFFF, за пределами 64 КиБ
  8    байт уже задан другой записью с другим значением
  9    число записей в S5 или S6 не совпадает с числом записей данных перед ней

Formats:
  write и compare берут файл в формате, который говорит его имя или -f; у файла с другим
  именем формат по содержимому: первый знак — двоеточие, значит Intel HEX, S и цифра — S-record,
  иначе двоичный. Текстовый файл с ошибкой не пишется в микросхему как двоичный: -f bin, если
  это и правда двоичный файл. Intel HEX и S-record дают байты по адресам своих записей, байты без
  записи — 0xFF; двоичный файл ложится с адреса 0, с --offset — с адреса N.

Ranges:
  С --range команда берёт только адреса диапазона; остальные байты микросхемы не меняются.
  read сохраняет только байты диапазона: в двоичном файле — они одни, в Intel HEX и S-record —
  по своим адресам. write и compare берут из файла байты диапазона; байты диапазона, которых
  файл не даёт (промежутки между записями, адреса за концом файла), — 0xFF, как при записи всей
  микросхемы: compare с тем же файлом потом совпадает. Если файл покрывает не весь диапазон —
  предупреждение; если в диапазоне нет ни одного байта файла — ошибка вызова. Диапазон,
  прочитанный в двоичный файл, записывают обратно с --offset, равным его началу:
    ormis24-cli -c 24:64 read --range 0x100+256 part.bin
    ormis24-cli -c 24:64 write --range 0x100+256 --offset 0x100 part.bin
  write и erase пишут только страницы, которых касается диапазон, и каждую целиком: страницу,
  которую диапазон покрывает не всю, сначала читают (пока два чтения не совпадут) и записывают
  с её прежними байтами вне диапазона; проверка читает все записанные страницы. Поэтому
  --no-verify — только с диапазоном по границам страниц (размер страницы: ormis24-cli chips).
  --serial с --range или --offset: поле номера должно лежать внутри диапазона. С несколькими -p
  и с --repeat диапазон тот же для каждой микросхемы.

Stations:
  Каждый -p — своя станция: программатор со своей панелью. Станции работают одновременно
  и не ждут друг друга: отключённый программатор, пустая панель или ошибка записи
  останавливают только свою станцию; Ctrl-C останавливает все. Каждая микросхема —
  строка «ПОРТ (серийный номер): результат»; в терминале — строка на станцию,
  обновляемая на месте; в конце — итог каждой станции, у серии — её отчёт. read сохраняет
  файл каждой станции с серийным номером программатора перед расширением: out.bin →
  out-001a2b3c.bin. --json выводит объект на каждую микросхему (строки JSON) со станцией
  и серийным номером; строки --log тоже их содержат. Код выхода: 0, если все микросхемы
  прошли, иначе самый важный из кодов станций в порядке 130, 4, 5, 3, 7, 6, 1:
  сначала то, что мешает работе всего стенда (прерывание, порт, связь, файл), затем
  микросхема, которую надо отбраковать (7), пустая панель (6), несовпадение (1).

Production:
  Стенд от распаковки до отчёта: подключить программаторы и проверить, что они видны;
  запустить серию с номерами (одна команда в две строки); в конце смены — Ctrl-C и отчёт
  по станциям; отчёт за любой срок — по журналам:
    ormis24-cli ports
    ormis24-cli -p all -c 24:64 write --repeat --log bench.log --serial 0x7F0:le:4
                --serial-start 1000 --serial-file numbers.txt fw.hex
    ormis24-cli report --csv bench.log &gt; report.csv
  Номер записан в файл номеров как «pending» до записи микросхемы и становится «used»,
  только когда проверка прошла; номер непрошедшей микросхемы получает следующая. Номера,
  оставшиеся «pending» после аварии, не выдаются снова: запуск называет их. Отчёт: по
  станциям и всего — микросхем, прошли, не прошли по причинам, годных, в час, первый и
  последний номер, SHA-256 образа; с --json один объект; им же кончается журнал.

Environment:
  ORMIS24_COM1 … ORMIS24_COM4
%2  ORMIS24_LANGUAGE     ru или en, как --language
  QT_LOGGING_RULES     &quot;ormis24.*.debug=true&quot; включает трассировку, как -v

%3Трассировка для сообщения об ошибке: ormis24-cli -v … 2&gt; trace.txt
</source>
        <translation>Usage: ormis24-cli [OPTIONS] COMMAND [FILE]
The Ormis-24 serial EEPROM programmer from the command line: for scripts, firmware
builds and production benches. The same operations and the same exchange as the window.

Commands:
  info                 the programmer&apos;s version and serial number
  chips                every chip of the catalogue: name, size in bytes, page size, family
  ports                what COM1..COM4 open now; every serial port present
  read FILE            read the chip into FILE (&quot;-&quot;: the bytes to standard output)
  write FILE           write FILE into the chip, then read back what was written and compare
  compare FILE         compare the chip with FILE
  blank                read the whole chip and check that it is erased (every byte 0xFF)
  erase                erase the chip: write 0xFF into every byte, then read back and compare
  report LOG…          the report of production runs from --log logs, of several benches or days

Options:
  -p, --port PORT      COMn (COM1..COM4 as in the window) or a device path (default COM1);
                       the name of a file that exists (a link com1, say) is that file;
                       several -p: several programmers at once (see Stations);
                       -p all: every USB port present (%1)
  -c, --chip NAME      FAMILY:SIZE: 24:01 … 24:512, 25:010 … 25:256, 93C:46 … 93C:86,
                       93S:46 … 93S:86, in any case (default 24:64, as in the window)
  -f, --format FORMAT  hex, srec or bin; by default by the name: .hex and .ihx are Intel HEX;
                       .s19, .s28, .s37, .srec and .mot S-records; .bin binary; for any other
                       name the content tells, and read into such a file writes binary (see Formats)
      --range RANGE    read, write, compare, blank, erase: only the addresses START:END (END
                       included) or START+LENGTH, the numbers decimal or 0x… (see Ranges)
      --offset N       write, compare: a binary file lies from address N on; without --range,
                       exactly its bytes
      --no-verify      write, erase: do not read back what was written
      --twice          read: read the chip twice and accept it only if both reads agree
      --all            compare: report every differing byte (the count and the first 20)
      --repeat         write: program chip after chip; after each, wait until it is taken
                       out and the next is put in; Ctrl-C ends the run with its report
      --log FILE       append to FILE a line for every chip: time, command, the programmer&apos;s
                       serial number, port, chip, file, SHA-256, result; for write also the
                       chip&apos;s number, the image&apos;s SHA-256 and the time; the last line of a run
                       is its report
      --json           at the end, print one JSON object to standard output (not with &quot;read -&quot;)
      --serial ADDR:ENCODING:WIDTH
                       write: put into every chip a number of its own at ADDR (decimal or
                       0x…); ENCODING: le or be, binary, WIDTH 1–8 bytes; bcd, two digits a
                       byte, 1–10 bytes; dec or hex, ASCII digits, 1–20 or 1–16 characters. The
                       field must lie within the chip and within the file&apos;s data
      --serial-prefix TEXT
                       printable ASCII (up to 32 characters) before the number, inside the field
      --serial-start N the first number (decimal or 0x…)
      --serial-step K  the step between numbers (default 1)
      --serial-last N  the last number: a station that would need a higher one stops
      --serial-file FILE
                       the numbers file, required with --serial: every number handed out and
                       its state; a new run goes on after the highest number in it
      --serial-reissue hand out again the numbers without an outcome that an interrupted run
                       left (kill -9, a power cut), once their chips have been checked
      --csv            report: the report as CSV instead of text
  -q, --quiet          print errors only
  -v, --verbose        trace the exchange and the operations on standard error
      --language LANG  ru or en: the language of messages and help (else ORMIS24_LANGUAGE, then
                       the session&apos;s: Russian for Russian and for C/POSIX, English for the rest)
  -h, --help           this help
      --version        the program&apos;s version

Exit status:
  0    done; for compare and the read-back of write and erase: identical;
       for blank: every byte is 0xFF
  1    contents differ: compare, the read-back of write and erase, the two reads of --twice
       (the first differing address and both bytes on standard error);
       blank: not every byte is 0xFF (the first such address, its byte and how many there are);
       write --range: the bytes of a page beside the range read differently, nothing written
  2    usage: unknown command or option, bad chip name, FILE missing or extra; a range or an
       offset off the chip, a range without a single byte of the file
  3    file: cannot open or read it, an Intel HEX or S-record error (code and line), cannot
       save;
       the numbers file cannot be opened, is damaged or did not take a line; no number left
  4    the port cannot be opened (no device, held by another program, no permission)
  5    the programmer does not answer
  6    the socket is empty, or the chip is not of the type selected
  7    the chip cannot be written: a write error, or a write-protected 93S
  130  interrupted by SIGINT or SIGTERM

Intel HEX errors:
  &quot;Error N in line M!&quot;: the file was not read, the chip was not touched. N is what is wrong:
  1    the line does not begin with a colon
  2    the record holds a character that is no hex digit, or is shorter than its length
  3    the record&apos;s checksum is wrong
  4    the record&apos;s type is not 00, 01 or 02. Records 04 (often &quot;:020000040000FA&quot; at the start
       of the file) and 05 are not read; for data up to 64 KiB srec_cat from the srecord
       package removes them: srec_cat file.hex -intel -o new.hex -intel -address-length=2
  5    there is no end-of-file record :00000001FF

S-record errors:
  &quot;Error N in line M (S-record): …&quot;: the file was not read, the chip was not touched. Records
  S0 (header), S1–S3 (data at 16-, 24- and 32-bit addresses), S5 and S6 (counts), S7–S9 (end),
  in any order; a byte given twice must be the same. N is what is wrong:
  1    the line does not begin with S
  2    a character after the record type is no hex digit
  3    the record&apos;s checksum is wrong
  4    the record type is S4, or S with no digit
  5    there is no end record S7, S8 or S9 (nor a matching count S5 or S6 as the last record)
  6    the record&apos;s length is not the number of bytes on the line; data in a count or end record
  7    data at an address above FFFF, beyond 64 KiB
  8    a byte another record gave with another value
  9    the count in S5 or S6 is not the number of data records before it

Formats:
  write and compare take the file in the format its name or -f tells; for a file of any other
  name the content tells: a colon first is Intel HEX, S and a digit S-records, anything else
  binary. A text file with an error is never written into the chip as binary: -f bin if it
  really is a binary file. Intel HEX and S-records give their bytes at their records&apos; addresses,
  bytes without a record are 0xFF; a binary file lies from address 0, with --offset from N.

Ranges:
  With --range a command takes only the range&apos;s addresses; every other byte of the chip stays.
  read saves only the range&apos;s bytes: in a binary file those bytes alone, in Intel HEX and
  S-records at their own addresses. write and compare take the range&apos;s bytes of the file; bytes
  of the range the file does not give (gaps between records, addresses past the file&apos;s end) are
  0xFF, as in a write of the whole chip: a compare with the same file then agrees. A file that
  covers only part of the range gets a warning; a range without a single byte of the file is a
  usage error. A range read into a binary file is written back with --offset at its start:
    ormis24-cli -c 24:64 read --range 0x100+256 part.bin
    ormis24-cli -c 24:64 write --range 0x100+256 --offset 0x100 part.bin
  write and erase write only the pages the range touches, each whole: a page the range covers
  in part is read first (until two reads agree) and written with its old bytes outside the
  range; the read-back reads every page written. So --no-verify takes only a range on page
  boundaries (the page size: ormis24-cli chips). --serial with --range or --offset: the number&apos;s
  field must lie inside the range. With several -p and with --repeat the range is the same for
  every chip.

Stations:
  Every -p is a station: a programmer with its own socket. Stations work at the same time
  and do not wait for each other: an unplugged programmer, an empty socket or a write error
  stop only their own station; Ctrl-C stops them all. Every chip is a line
  &quot;PORT (serial number): result&quot;; on a terminal, a line per station, redrawn in place;
  at the end, a summary of every station, for a production run its report. read saves
  each station&apos;s file with the programmer&apos;s serial number before the extension: out.bin →
  out-001a2b3c.bin. --json prints an object for every chip (JSON lines) with the station
  and the serial number; --log lines hold them too. Exit status: 0 if every chip passed,
  otherwise the most important of the stations&apos; codes in the order 130, 4, 5, 3, 7, 6, 1:
  first what stops the whole bench (interruption, port, connection, file), then a chip to
  reject (7), an empty socket (6), a mismatch (1).

Production:
  A bench from unpacking to the report: plug the programmers in and check that they are
  seen; start a run with serial numbers (one command on two lines); at the end of the
  shift, Ctrl-C and the report by station; the report of any period from the logs:
    ormis24-cli ports
    ormis24-cli -p all -c 24:64 write --repeat --log bench.log --serial 0x7F0:le:4
                --serial-start 1000 --serial-file numbers.txt fw.hex
    ormis24-cli report --csv bench.log &gt; report.csv
  A number is written to the numbers file as &quot;pending&quot; before its chip is written and
  becomes &quot;used&quot; only once the read-back passed; the number of a chip that failed goes to
  the next one. Numbers left &quot;pending&quot; by a crash are not handed out again: the run names
  them. The report: by station and in all, chips tried, passed, failed by kind, yield,
  chips per hour, the first and the last number, the image&apos;s SHA-256; one object with
  --json; the log ends with it too.

Environment:
  ORMIS24_COM1 … ORMIS24_COM4
%2  ORMIS24_LANGUAGE     ru or en, as --language
  QT_LOGGING_RULES     &quot;ormis24.*.debug=true&quot; switches the trace on, as -v

%3A trace for a bug report: ormis24-cli -v … 2&gt; trace.txt
</translation>
    </message>
</context>
<context>
    <name>DataTexts</name>
    <message>
        <source>Размер: %1 байт · CRC-32: %2 · Сумма-8: 0x%3 · Сумма-16: 0x%4</source>
        <translation>Size: %1 bytes · CRC-32: %2 · Sum-8: 0x%3 · Sum-16: 0x%4</translation>
    </message>
    <message>
        <source> · чистая (все FF)</source>
        <translation> · blank (all FF)</translation>
    </message>
    <message>
        <source>Выделено: %1–%2, %3 байт · CRC-32: %4 · SHA-256: %5</source>
        <translation>Selected: %1–%2, %3 bytes · CRC-32: %4 · SHA-256: %5</translation>
    </message>
    <message>
        <source>Адрес %1 за концом образа. Последний адрес: %2.</source>
        <translation>Address %1 lies past the end of the image. The last address is %2.</translation>
    </message>
    <message>
        <source>Символа «%1» нет в кодировке %2. Выберите другую кодировку.</source>
        <translation>The character &quot;%1&quot; is not in %2. Choose another encoding.</translation>
    </message>
    <message>
        <source>Найдено по адресу %1.</source>
        <translation>Found at address %1.</translation>
    </message>
    <message>
        <source>Поиск дошёл до начала и продолжен с конца. </source>
        <translation>The search reached the beginning and went on from the end. </translation>
    </message>
    <message>
        <source>Поиск дошёл до конца и продолжен с начала. </source>
        <translation>The search reached the end and went on from the beginning. </translation>
    </message>
    <message>
        <source>Различий: %1</source>
        <translation>Differences: %1</translation>
    </message>
    <message>
        <source>%1: в образе 0x%2, в микросхеме 0x%3</source>
        <translation>%1: image 0x%2, chip 0x%3</translation>
    </message>
    <message>
        <source>Не могу создать файл %1. Проверьте, что папка есть и в неё можно писать.</source>
        <translation>Cannot create the file %1. Check that the folder exists and can be written to.</translation>
    </message>
    <message>
        <source>Не удалось записать файл %1. Прежний файл не изменён. Проверьте место на диске и сохраните снова.</source>
        <translation>Could not write the file %1. The file as it was is unchanged. Check the disk space and save again.</translation>
    </message>
    <message>
        <source>Данные</source>
        <translation>Data</translation>
    </message>
    <message>
        <source>Образа нет. Выберите файл или прочитайте микросхему в главном окне.</source>
        <translation>No image. Choose a file or read the chip in the main window.</translation>
    </message>
    <message>
        <source>Идёт операция с микросхемой: правка недоступна.</source>
        <translation>The chip is busy with an operation: editing is not available.</translation>
    </message>
    <message>
        <source>Сохранить</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>Сохранить как…</source>
        <translation>Save as…</translation>
    </message>
    <message>
        <source>Отменить</source>
        <translation>Undo</translation>
    </message>
    <message>
        <source>Повторить</source>
        <translation>Redo</translation>
    </message>
    <message>
        <source>Кодировка:</source>
        <translation>Encoding:</translation>
    </message>
    <message>
        <source>Адрес:</source>
        <translation>Address:</translation>
    </message>
    <message>
        <source>Перейти</source>
        <translation>Go to</translation>
    </message>
    <message>
        <source>Найти:</source>
        <translation>Find:</translation>
    </message>
    <message>
        <source>байты (hex)</source>
        <translation>bytes (hex)</translation>
    </message>
    <message>
        <source>текст</source>
        <translation>text</translation>
    </message>
    <message>
        <source>Назад</source>
        <translation>Back</translation>
    </message>
    <message>
        <source>Далее</source>
        <translation>Next</translation>
    </message>
    <message>
        <source>Байт:</source>
        <translation>Byte:</translation>
    </message>
    <message>
        <source>Заполнить выделение</source>
        <translation>Fill the selection</translation>
    </message>
    <message>
        <source>Все различия</source>
        <translation>All differences</translation>
    </message>
    <message>
        <source>Предыдущее</source>
        <translation>Previous</translation>
    </message>
    <message>
        <source>Следующее</source>
        <translation>Next</translation>
    </message>
    <message>
        <source>Текст</source>
        <translation>Text</translation>
    </message>
    <message>
        <source>Введите адрес в hex, например 1F0.</source>
        <translation>Type an address in hex, e.g. 1F0.</translation>
    </message>
    <message>
        <source>Введите байты в hex, например DE AD BE EF.</source>
        <translation>Type bytes in hex, e.g. DE AD BE EF.</translation>
    </message>
    <message>
        <source>Введите текст для поиска.</source>
        <translation>Type the text to find.</translation>
    </message>
    <message>
        <source>Не найдено.</source>
        <translation>Not found.</translation>
    </message>
    <message>
        <source>Введите один байт в hex, например FF.</source>
        <translation>Type one byte in hex, e.g. FF.</translation>
    </message>
    <message>
        <source>Выделите байты, которые заполнить.</source>
        <translation>Select the bytes to fill.</translation>
    </message>
    <message>
        <source>Здесь вводятся цифры 0–9 и A–F.</source>
        <translation>Only the digits 0–9 and A–F go here.</translation>
    </message>
    <message>
        <source>Нажмите «Все различия», чтобы сравнить образ с микросхемой.</source>
        <translation>Press &quot;All differences&quot; to compare the image with the chip.</translation>
    </message>
    <message>
        <source>Микросхема совпадает с образом.</source>
        <translation>The chip holds the image.</translation>
    </message>
    <message>
        <source>Файл занял бы адреса 0x%1–0x%2, а образ кончается на 0xFFFF. Укажите адрес меньше.</source>
        <translation>The file would take addresses 0x%1–0x%2, and the image ends at 0xFFFF. Give a lower address.</translation>
    </message>
    <message>
        <source>Загружено: %1–%2, %3 байт из %4.</source>
        <translation>Loaded: %1–%2, %3 bytes from %4.</translation>
    </message>
    <message>
        <source>В файле %1 нет данных: образ не изменён.</source>
        <translation>%1 holds no data: the image is unchanged.</translation>
    </message>
    <message>
        <source>Сохранено: %1–%2, %3 байт в %4.</source>
        <translation>Saved: %1–%2, %3 bytes in %4.</translation>
    </message>
    <message>
        <source>Открыть…</source>
        <translation>Open…</translation>
    </message>
    <message>
        <source>Загрузить с адреса…</source>
        <translation>Load at address…</translation>
    </message>
    <message>
        <source>Сохранить выделенное…</source>
        <translation>Save selection…</translation>
    </message>
    <message>
        <source>Загрузить файл в образ</source>
        <translation>Load a file into the image</translation>
    </message>
    <message>
        <source>Адрес в hex, куда лягут байты файла:</source>
        <translation>Address in hex for the file&apos;s first byte:</translation>
    </message>
    <message>
        <source>Сдвиг в hex к адресам записей файла (0 — по их адресам):</source>
        <translation>Offset in hex added to the file&apos;s record addresses (0: their own addresses):</translation>
    </message>
    <message>
        <source>Выделите байты, которые сохранить.</source>
        <translation>Select the bytes to save.</translation>
    </message>
    <message>
        <source>Файл</source>
        <translation>File</translation>
    </message>
</context>
<context>
    <name>DataWindow</name>
    <message>
        <source>Правка</source>
        <translation>Edit</translation>
    </message>
    <message>
        <source>Заполнение</source>
        <translation>Fill</translation>
    </message>
    <message>
        <source>Загрузка файла</source>
        <translation>Load file</translation>
    </message>
</context>
<context>
    <name>Language</name>
    <message>
        <source>неизвестный язык «%1»: ru или en</source>
        <translation>unknown language “%1”: ru or en</translation>
    </message>
</context>
<context>
    <name>ProductionTexts</name>
    <message numerus="yes">
        <source> и ещё %n</source>
        <translation>
            <numerusform> and %n more</numerusform>
            <numerusform> and %n more</numerusform>
        </translation>
    </message>
    <message>
        <source>пустая панель</source>
        <translation>empty socket</translation>
    </message>
    <message>
        <source>нет связи</source>
        <translation>no connection</translation>
    </message>
    <message>
        <source>отказ записи</source>
        <translation>refused page</translation>
    </message>
    <message>
        <source>несовпадение при проверке</source>
        <translation>verify mismatch</translation>
    </message>
    <message>
        <source>ошибка файла</source>
        <translation>file error</translation>
    </message>
    <message>
        <source>прервано</source>
        <translation>interrupted</translation>
    </message>
    <message>
        <source>прочее</source>
        <translation>other</translation>
    </message>
    <message>
        <source>%1: микросхем %2, прошли %3, не прошли %4</source>
        <translation>%1: chips %2, passed %3, failed %4</translation>
    </message>
    <message>
        <source>, прервано %1</source>
        <translation>, interrupted %1</translation>
    </message>
    <message>
        <source>, годных %1</source>
        <translation>, yield %1</translation>
    </message>
    <message>
        <source>, %1 в час</source>
        <translation>, %1 an hour</translation>
    </message>
    <message>
        <source>, номера %1–%2</source>
        <translation>, numbers %1–%2</translation>
    </message>
    <message>
        <source>%1 «%2»: нужно АДРЕС:КОДИРОВКА:ШИРИНА, например 0x10:le:4.</source>
        <translation>%1 “%2”: give ADDR:ENCODING:WIDTH, for example 0x10:le:4.</translation>
    </message>
    <message>
        <source>%1: адрес «%2» — не число; десятичное или 0x… шестнадцатеричное.</source>
        <translation>%1: the address “%2” is not a number; give it in decimal or as 0x… hex.</translation>
    </message>
    <message>
        <source>%1: нет кодировки «%2»; есть %3.</source>
        <translation>%1: there is no encoding “%2”; there are %3.</translation>
    </message>
    <message>
        <source>%1: ширина «%2» — нужно целое от 1 до %3.</source>
        <translation>%1: width “%2”: give a whole number from 1 to %3.</translation>
    </message>
    <message>
        <source>%1: в «%2» знак %3 — не печатный ASCII; допустимы латиница, цифры, знаки.</source>
        <translation>%1: character %3 of “%2” is not printable ASCII; use Latin letters, digits and punctuation.</translation>
    </message>
    <message>
        <source>%1: префикс длиной %2 знаков, можно не больше %3.</source>
        <translation>%1: the prefix is %2 characters long; at most %3 are allowed.</translation>
    </message>
    <message>
        <source>%1: «%2» — не целое неотрицательное число; десятичное или 0x….</source>
        <translation>%1: “%2” is not a whole number of zero or more; give it in decimal or as 0x….</translation>
    </message>
    <message>
        <source>%1: «%2» больше 64 бит.</source>
        <translation>%1: “%2” does not fit in 64 bits.</translation>
    </message>
    <message>
        <source>с --serial нужен первый номер: --serial-start N.</source>
        <translation>--serial needs the first number: --serial-start N.</translation>
    </message>
    <message>
        <source>%1: шаг 0 выдал бы один номер всем микросхемам; нужен шаг от 1.</source>
        <translation>%1: a step of 0 would give every chip the same number; give a step of 1 or more.</translation>
    </message>
    <message>
        <source>%1: последний номер %2 меньше первого %3.</source>
        <translation>%1: the last number %2 is below the first, %3.</translation>
    </message>
    <message>
        <source>%1: номер %2 не помещается в поле; наибольший — %3. Увеличьте ширину поля.</source>
        <translation>%1: the number %2 does not fit the field; the largest it holds is %3. Make the field wider.</translation>
    </message>
    <message>
        <source>%1: поле номера кончается на адресе %2, за концом микросхемы (%3 байт).</source>
        <translation>%1: the number&apos;s field ends at address %2, past the end of the chip (%3 bytes).</translation>
    </message>
    <message>
        <source>%1: поле номера кончается на адресе %2, а запись покрывает только %3 байт файла; дополните файл до %2 байт или перенесите поле.</source>
        <translation>%1: the number&apos;s field ends at address %2, but the write covers only %3 bytes of the file; pad the file to %2 bytes or move the field.</translation>
    </message>
    <message>
        <source>%1: у микросхемы нет размера страницы.</source>
        <translation>%1: the chip has no page size.</translation>
    </message>
    <message>
        <source>на диске нет места</source>
        <translation>no space left on the disk</translation>
    </message>
    <message>
        <source>исчерпана дисковая квота</source>
        <translation>the disk quota is used up</translation>
    </message>
    <message>
        <source>файл достиг предельного размера</source>
        <translation>the file has reached its size limit</translation>
    </message>
    <message>
        <source>ошибка ввода-вывода: диск неисправен или отключён</source>
        <translation>input/output error: the disk is faulty or gone</translation>
    </message>
    <message>
        <source>ошибка системы %1 (%2)</source>
        <translation>system error %1 (%2)</translation>
    </message>
    <message>
        <source>файл номеров %1 не открывается: %2.</source>
        <translation>cannot open the numbers file %1: %2.</translation>
    </message>
    <message>
        <source>файл номеров %1 — не обычный файл: номера в нём не сохранились бы.</source>
        <translation>the numbers file %1 is not a regular file: it would not keep the numbers.</translation>
    </message>
    <message>
        <source>файл номеров %1 занят другим запуском; повторная выдача неопределённых номеров возможна, только когда с файлом работает один запуск.</source>
        <translation>the numbers file %1 is held by another run; uncertain numbers can be issued again only by a run that is alone on the file.</translation>
    </message>
    <message>
        <source>%1 — не файл номеров (строка %2); укажите другой файл или новое имя.</source>
        <translation>%1 is not a numbers file (line %2); name another file or a new one.</translation>
    </message>
    <message>
        <source>файл номеров %1 в формате версии %2, которую эта программа не знает; обновите программу.</source>
        <translation>the numbers file %1 is in format version %2, which this program does not know; update the program.</translation>
    </message>
    <message>
        <source>файл номеров %1 повреждён, строка %2: «%3». Исправьте строку или восстановите файл из копии; ничего не записано.</source>
        <translation>the numbers file %1 is damaged, line %2: “%3”. Mend the line or restore the file from a copy; nothing was written.</translation>
    </message>
    <message>
        <source>файл номеров %1, строка %2: номер %3 не может стать «%4» после своего прежнего состояния; файл правили вручную? Ничего не записано.</source>
        <translation>numbers file %1, line %2: number %3 cannot become “%4” after its earlier state; was the file edited by hand? Nothing was written.</translation>
    </message>
    <message>
        <source>файл номеров %1 укоротился во время работы: его изменила другая программа.</source>
        <translation>the numbers file %1 became shorter during the run: another program changed it.</translation>
    </message>
    <message>
        <source>файл номеров %1 не читается: %2.</source>
        <translation>cannot read the numbers file %1: %2.</translation>
    </message>
    <message>
        <source>в файл номеров %1 не записать: %2. Следующая микросхема не программируется.</source>
        <translation>cannot write to the numbers file %1: %2. The next chip is not programmed.</translation>
    </message>
    <message>
        <source>номер %1 не выдан этим запуском.</source>
        <translation>number %1 was not issued by this run.</translation>
    </message>
    <message>
        <source>номера кончились: следующий, %1, больше последнего, %2. Микросхема не программируется.</source>
        <translation>no numbers left: the next, %1, is past the last, %2. The chip is not programmed.</translation>
    </message>
    <message>
        <source>номера без итога от прерванного запуска (%1) выдаются снова, как указано.</source>
        <translation>numbers left without an outcome by an interrupted run (%1) are issued again, as asked.</translation>
    </message>
    <message>
        <source>номера без итога от прерванного запуска (%1) пропущены: их микросхемы могли получить номер. Проверьте эти микросхемы; чтобы выдать номера снова — --serial-reissue.</source>
        <translation>numbers left without an outcome by an interrupted run (%1) are skipped: their chips may carry them. Check those chips; to issue the numbers again, use --serial-reissue.</translation>
    </message>
    <message>
        <source>файл номеров %1: недописанная последняя строка %2 (обрыв питания или полный диск) отброшена; по ней ничего не делалось.</source>
        <translation>numbers file %1: the unfinished last line %2 (a power cut or a full disk) was dropped; nothing was done on it.</translation>
    </message>
    <message>
        <source>журнал %1 не читается.</source>
        <translation>cannot read the log %1.</translation>
    </message>
    <message>
        <source>журнал %1 не читается: %2.</source>
        <translation>cannot read the log %1: %2.</translation>
    </message>
    <message>
        <source>журнал %1, строка %2 — не строка журнала: «%3».</source>
        <translation>log %1, line %2 is not a log line: “%3”.</translation>
    </message>
    <message>
        <source>журнал %1: строка %2 не дописана (обрыв питания?) и не учтена.</source>
        <translation>log %1: line %2 is unfinished (a power cut?) and was left out.</translation>
    </message>
    <message>
        <source>всего</source>
        <translation>total</translation>
    </message>
    <message>
        <source>образ: SHA-256 %1</source>
        <translation>image: SHA-256 %1</translation>
    </message>
    <message>
        <source>Итог номера %1 не записан: отложите эту микросхему, её номер считается неопределённым.</source>
        <translation>The outcome of number %1 is not recorded: set this chip aside, its number counts as uncertain.</translation>
    </message>
    <message>
        <source>%1: поле номера на адресах %2–%3 лежит не целиком в записываемом диапазоне: номер не был бы записан. Перенесите поле или возьмите диапазон, который его покрывает.</source>
        <translation>%1: the number&apos;s field at the addresses %2–%3 does not lie wholly inside the range written: the number would not be written. Move the field, or take a range that covers it.</translation>
    </message>
</context>
<context>
    <name>QtDialogs</name>
    <message>
        <source>Ошибка</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Сообщение</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>Подтверждение</source>
        <translation>Confirm</translation>
    </message>
</context>
<context>
    <name>TForm1</name>
    <message>
        <source>COM Порт:</source>
        <translation>COM port:</translation>
    </message>
    <message>
        <source>Семейство:</source>
        <translation>Family:</translation>
    </message>
    <message>
        <source>Формат файла:</source>
        <translation>File format:</translation>
    </message>
    <message>
        <source>Объем:</source>
        <translation>Size:</translation>
    </message>
    <message>
        <source>Выбрать</source>
        <translation>Choose</translation>
    </message>
    <message>
        <source>Сравнить</source>
        <translation>Compare</translation>
    </message>
    <message>
        <source>Прочитать</source>
        <translation>Read</translation>
    </message>
    <message>
        <source>Записать</source>
        <translation>Write</translation>
    </message>
</context>
<context>
    <name>TForm2</name>
    <message>
        <source>Справка</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>Закрыть</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>:/help.txt</source>
        <comment>the resource holding the help text in this language</comment>
        <translation>:/help_en.txt</translation>
    </message>
</context>
<context>
    <name>UserTexts</name>
    <message>
        <source>Ошибка %1 в строке %2!</source>
        <translation>Error %1 in line %2!</translation>
    </message>
    <message>
        <source>Файл с таким именем уже существует.</source>
        <translation>A file of that name exists.</translation>
    </message>
    <message>
        <source>серийный номер %1</source>
        <translation>serial number %1</translation>
    </message>
    <message>
        <source>%1, задан в %2</source>
        <translation>%1, set in %2</translation>
    </message>
    <message>
        <source>%1, закреплён; чтобы сменить устройство, выберите порт заново</source>
        <translation>%1, pinned; to change the device, choose the port again</translation>
    </message>
    <message>
        <source>Закреплённое устройство %1 не найдено. Подключите его или выберите порт заново</source>
        <translation>The pinned device %1 is not present. Plug it in or choose the port again</translation>
    </message>
    <message>
        <source>Порт не подключён (%1)</source>
        <translation>Nothing on this port (%1)</translation>
    </message>
    <message>
        <source> Последовательных портов в системе нет.</source>
        <translation> There is no serial port.</translation>
    </message>
    <message>
        <source> Порты в системе: %1.</source>
        <translation> Ports present: %1.</translation>
    </message>
    <message>
        <source> Другое устройство для COM%1 задаётся переменной окружения: %2=%3.</source>
        <translation> Another device for COM%1 is set with the environment variable %2=%3.</translation>
    </message>
    <message>
        <source>ошибка ввода-вывода</source>
        <translation>input/output error</translation>
    </message>
    <message>
        <source>устройство не принимает настройки порта</source>
        <translation>the device does not take the port&apos;s settings</translation>
    </message>
    <message>
        <source>устройство временно недоступно</source>
        <translation>the device is not available for the moment</translation>
    </message>
    <message>
        <source>открыто слишком много файлов</source>
        <translation>too many open files</translation>
    </message>
    <message>
        <source>устройство не найдено. Проверьте, что программатор подключён, и выберите другой порт.</source>
        <translation>no such device. Check that the programmer is plugged in, and choose another port.</translation>
    </message>
    <message>
        <source>нет прав доступа. Добавьте пользователя в группу dialout (sudo usermod -aG dialout $USER) и войдите в систему заново.</source>
        <translation>permission denied. Add the user to the dialout group (sudo usermod -aG dialout $USER) and log in again.</translation>
    </message>
    <message>
        <source>порт занят другой программой. Закройте её и повторите.</source>
        <translation>another program holds the port. Close it and try again.</translation>
    </message>
    <message>
        <source>закреплённое за %1 устройство %2 не найдено. Подключите его снова или выберите порт заново.</source>
        <translation>the device %2 pinned to %1 is not present. Plug it in again or choose the port again.</translation>
    </message>
    <message>
        <source>это не последовательный порт. Выберите порт, к которому подключён программатор.</source>
        <translation>it is not a serial port. Choose the port the programmer is on.</translation>
    </message>
    <message>
        <source>. Проверьте подключение программатора.</source>
        <translation>. Check the programmer&apos;s connection.</translation>
    </message>
    <message>
        <source>Не удалось открыть порт %1: </source>
        <translation>Cannot open the port %1: </translation>
    </message>
    <message>
        <source>Ормис-24

Версия: %1.%2

Серийный номер: %3</source>
        <translation>Ormis-24

Version: %1.%2

Serial number: %3</translation>
    </message>
    <message>
        <source>Несовпадение по адресу 0x%1, ожидалось: 0x%2, получено: 0x%3</source>
        <translation>Mismatch at address 0x%1, expected: 0x%2, found: 0x%3</translation>
    </message>
    <message>
        <source>Не могу открыть файл!</source>
        <translation>Cannot open the file!</translation>
    </message>
    <message>
        <source>Файл с таким именем уже существует. Перезаписать?</source>
        <translation>A file of that name exists. Replace it?</translation>
    </message>
    <message>
        <source>Нет связи с программатором. Проверьте интерфейсный кабель и питание.</source>
        <translation>No connection with the programmer. Check the cable and the power supply.</translation>
    </message>
    <message>
        <source>Панель пуста, либо тип микросхемы не соответствует выбранному.</source>
        <translation>The socket is empty, or the chip is not of the type selected.</translation>
    </message>
    <message>
        <source>Не могу прочитать файл! Выберите его снова.</source>
        <translation>Cannot read the file! Choose it again.</translation>
    </message>
    <message>
        <source>Не удалось записать файл. Прежнее содержимое файла сохранено. Проверьте место на диске и повторите чтение.</source>
        <translation>Could not write the file. Its former content is kept. Check the disk space and read again.</translation>
    </message>
    <message>
        <source>Ошибка записи!</source>
        <translation>Write error!</translation>
    </message>
    <message>
        <source>Микросхема защищена от записи!</source>
        <translation>The chip is write-protected!</translation>
    </message>
    <message>
        <source>Данные изменены и не сохранены в файл. Сохранить изменения?</source>
        <translation>The data were changed and not saved to the file. Save the changes?</translation>
    </message>
    <message>
        <source>Ормис-24</source>
        <translation>Ormis-24</translation>
    </message>
    <message>
        <source>Ормис-24 — данные не сохранены</source>
        <translation>Ormis-24 — data not saved</translation>
    </message>
    <message>
        <source>Сначала выберите файл данных кнопкой «Выбрать».</source>
        <translation>First choose a data file with &quot;Choose&quot;.</translation>
    </message>
    <message>
        <source>Выбран новый, пустой файл: прочитайте в него микросхему или выберите файл с данными.</source>
        <translation>A new, empty file is chosen: read the chip into it, or choose a file with data.</translation>
    </message>
    <message>
        <source>Дождитесь конца операции с микросхемой.</source>
        <translation>Wait until the operation on the chip has ended.</translation>
    </message>
    <message>
        <source>Данные</source>
        <translation>Data</translation>
    </message>
    <message>
        <source>Байты образа: просмотр, правка, различия (F3)</source>
        <translation>The image&apos;s bytes: view, edit, differences (F3)</translation>
    </message>
    <message>
        <source>строка не начинается с буквы S</source>
        <translation>the line does not begin with S</translation>
    </message>
    <message>
        <source>в записи не шестнадцатеричная цифра</source>
        <translation>the record holds a character that is no hex digit</translation>
    </message>
    <message>
        <source>неверная контрольная сумма записи</source>
        <translation>the record&apos;s checksum is wrong</translation>
    </message>
    <message>
        <source>неизвестный тип записи: бывают S0–S3 и S5–S9</source>
        <translation>unknown record type: there are S0 to S3 and S5 to S9</translation>
    </message>
    <message>
        <source>нет записи конца S7, S8 или S9</source>
        <translation>no end record S7, S8 or S9</translation>
    </message>
    <message>
        <source>длина записи не совпадает с числом байтов в строке</source>
        <translation>the record&apos;s byte count differs from the bytes on the line</translation>
    </message>
    <message>
        <source>данные по адресу больше FFFF, за пределами 64 КиБ</source>
        <translation>data at an address above FFFF, beyond 64 KiB</translation>
    </message>
    <message>
        <source>байт уже задан другой записью с другим значением</source>
        <translation>an earlier record gave a byte another value</translation>
    </message>
    <message>
        <source>число записей в S5 или S6 не совпадает с числом записей данных</source>
        <translation>the count in S5 or S6 differs from the number of data records</translation>
    </message>
    <message>
        <source>Ошибка %1 в строке %2 (S-record): %3.</source>
        <translation>Error %1 in line %2 (S-record): %3.</translation>
    </message>
    <message>
        <source>Не могу открыть файл %1.</source>
        <translation>Cannot open the file %1.</translation>
    </message>
    <message>
        <source>Не могу открыть файл %1: %2.</source>
        <translation>Cannot open the file %1: %2.</translation>
    </message>
    <message>
        <source>Файл больше 64 КиБ: он не поместится целиком.</source>
        <translation>The file is larger than 64 KiB: it does not fit whole.</translation>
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
    <message>
        <source>FILE, если задан, загружается при запуске, как если бы его выбрали кнопкой
«Выбрать». Формат — по содержимому: Intel HEX, если файл начинается с
двоеточия, Motorola S-record, если с буквы S и цифры, иначе двоичный; выбор
формата в окне показывает Intel HEX или двоичный. Если файла нет, это папка
или в нём ошибка, окно скажет об этом и ничего не создаст.
</source>
        <translation>FILE, when given, is loaded at start-up as if chosen with &quot;Choose&quot;. Its format
is told by its content: Intel HEX when the file begins with a colon, Motorola
S-record when with the letter S and a digit, binary otherwise; the window&apos;s
format selector shows Intel HEX or binary. When the file does not exist, is a
folder or holds an error, the window says so and creates nothing.
</translation>
    </message>
    <message>
        <source>  QT-OPTIONS          параметры, которые принимает всякая программа на Qt:
                      -style, -stylesheet, -platform, -geometry, -display,
                      -reverse и другие (man 7 qt6options)
</source>
        <translation>  QT-OPTIONS          the options every Qt program takes: -style, -stylesheet,
                      -platform, -geometry, -display, -reverse and others
                      (man 7 qt6options)
</translation>
    </message>
    <message>
        <source>значение параметра «%1» пишется через пробел: %1 %2</source>
        <translation>the value of option “%1” goes after a space: %1 %2</translation>
    </message>
    <message>
        <source>у параметра «%1» нет значения</source>
        <translation>option “%1” needs a value</translation>
    </message>
</context>
</TS>
