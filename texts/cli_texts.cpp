/*
 * Builds the sentences the command-line program shows: the help page, call errors, warnings,
 * progress lines and the reports of stations. The functions keep no state and only return strings,
 * so printing them and choosing an exit code stay with the caller. Worded texts are looked up
 * through CliTexts::tr at the moment of the call, so a translator has to be installed before that;
 * with none, Qt returns the Russian source text. Helpers in unnamed namespaces supply the shared
 * pieces: port notes for Help, the hint that closes many call errors, address spans and operation
 * names.
 */
#include "cli_texts.h"
#include "user_texts.h"

#include <QCoreApplication>

namespace {
// The context the catalogues file these texts under.
struct CliTexts {
    // Gives the struct a static tr() whose context is the literal word CliTexts, without the
    // unnamed namespace around it. The context and the Russian source text together are the key of
    // a translation, so renaming the struct or editing a text makes the lookup miss and show
    // Russian until the catalogues are updated.
    Q_DECLARE_TR_FUNCTIONS(CliTexts)
};
} // namespace

namespace CliText {

namespace {
// What the help says of ports, as this system names and grants them.
#ifdef _WIN32
QString AllPortsNote() {
    // Goes inside the parentheses after "-p all" in Help, so it is a fragment with no capital and
    // no full stop. Both branches of the #ifdef must define the same three functions, because Help
    // calls them on every system.
    return CliTexts::tr("встроенные COM-порты — нет");
}
// Fills the lines under the ORMIS24_COM1 … ORMIS24_COM4 heading in Help. The leading spaces put
// the text in the help's description column, and the closing line feed makes ORMIS24_LANGUAGE
// start on a line of its own; a translation has to keep both.
QString ComVariableNote() {
    return CliTexts::tr(
        R"(                       устройство, которое открывает COM1 … COM4, например ORMIS24_COM1=COM7;
                       без переменной COMn — порт, который система называет COMn (как в
                       диспетчере устройств); устройство выбирается один раз, в начале работы,
                       для всех микросхем
)");
}
// Nothing to say of access rights here: the empty text makes %3 vanish from Help, and the sentence
// after it starts the line.
QString PortAccessNote() {
    return QString();
}
#else
// The same fragment for systems other than Windows, where ports are known by their tty names.
QString AllPortsNote() {
    return CliTexts::tr("ttyUSB, ttyACM; встроенные ttyS — нет");
}
// Keeps the layout of the Windows variant, with the indent on each line and a line feed at the
// end, since Help inserts either one at the same %2. The n-1 in the text is there because ttyS
// names count from 0 and COM names from 1: COM1 falls back to /dev/ttyS0.
QString ComVariableNote() {
    return CliTexts::tr(
        R"(                       устройство, которое открывает COM1 … COM4, например ORMIS24_COM1=/dev/ttyUSB0;
                       без переменной COMn — n-й последовательный порт в системе (сначала
                       USB-адаптеры по производителю, изделию и серийному номеру, затем
                       остальные по имени), а если портов меньше n — /dev/ttyS<n-1>;
                       устройство выбирается один раз, в начале работы, для всех микросхем
)");
}
// Ends with its own line feed because Help puts %3 directly before the next sentence; without it
// the two would run together on one line.
QString PortAccessNote() {
    return CliTexts::tr("Для доступа к порту пользователь должен входить в группу dialout.\n");
}
#endif
} // namespace

// The page is one translated raw string, with the three system notes put in by a single arg()
// call, so a percent sign inside a note is not taken for a marker. Any other percent sign followed
// by a digit in the page would be read as a marker too. A closing parenthesis directly followed by
// a double quote would end the literal early. The page ends with a line feed of its own. Its lists
// restate rules kept elsewhere, such as the Intel HEX error meanings in HexErrorMeaning, and must
// be changed together with them.
QString Help() {
    return CliTexts::tr(R"(Usage: ormis24-cli [ПАРАМЕТРЫ] КОМАНДА [ФАЙЛ]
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
    ormis24-cli report --csv bench.log > report.csv
  Номер записан в файл номеров как «pending» до записи микросхемы и становится «used»,
  только когда проверка прошла; номер непрошедшей микросхемы получает следующая. Номера,
  оставшиеся «pending» после аварии, не выдаются снова: запуск называет их. Отчёт: по
  станциям и всего — микросхем, прошли, не прошли по причинам, годных, в час, первый и
  последний номер, SHA-256 образа; с --json один объект; им же кончается журнал.

Environment:
  ORMIS24_COM1 … ORMIS24_COM4
%2  ORMIS24_LANGUAGE     ru или en, как --language
  QT_LOGGING_RULES     "ormis24.*.debug=true" включает трассировку, как -v

%3Трассировка для сообщения об ошибке: ormis24-cli -v … 2> trace.txt
)")
        .arg(AllPortsNote(), ComVariableNote(), PortAccessNote());
}

namespace {
// Starts with a space because it is appended straight after the full stop of another sentence. It
// is added outside that sentence's tr() call, so the hint is translated once and not inside each
// message.
QString HelpHint() {
    return CliTexts::tr(" Справка: ormis24-cli --help");
}
} // namespace

// An empty command means none was given and gets its own sentence, as quoting an empty name would
// tell the user nothing. A mistyped "raed" gives «неизвестная команда «raed».» followed by the
// hint.
QString UnknownCommand(const QString &command) {
    return command.isEmpty() ? CliTexts::tr("не задана команда.") + HelpHint()
                             : CliTexts::tr("неизвестная команда «%1».").arg(command) + HelpHint();
}

QString UnknownOption(const QString &option) {
    return CliTexts::tr("неизвестный параметр «%1».").arg(option) + HelpHint();
}

// Takes no option name, so the sentence cannot tell which option lacks its value; a caller that
// knows it has to say so itself.
QString MissingValue() {
    return CliTexts::tr("у параметра не задано значение.") + HelpHint();
}

// Sends the user to the chips command, which lists the valid names, where other call errors add
// HelpHint.
QString BadChipName(const QString &name) {
    return CliTexts::tr("неизвестная микросхема «%1»: нужно СЕМЕЙСТВО:ОБЪЁМ, например 24:64 или 93C:86; "
                        "список: ormis24-cli chips")
        .arg(name);
}

QString BadFormat(const QString &format) {
    return CliTexts::tr("неизвестный формат «%1»: нужно hex, srec или bin.").arg(format);
}

QString BadPort(const QString &port) {
    return CliTexts::tr("неверный порт «%1»: нужно COMn или путь к устройству.").arg(port);
}

QString FileMissing(const QString &command) {
    return CliTexts::tr("команде %1 нужен ФАЙЛ.").arg(command) + HelpHint();
}

QString ExtraArgument(const QString &argument) {
    return CliTexts::tr("лишний аргумент «%1».").arg(argument) + HelpHint();
}

// Puts into words the code N that Help explains under "Intel HEX errors"; four of the five
// meanings are worded exactly as there, and the one for record types is shortened. The switch has
// no default, so a compiler that checks enum switches can point out a new code that has no text
// here.
QString HexErrorMeaning(HexResult code) {
    switch (code) {
    case HexResult::MissingColon:
        return CliTexts::tr("строка не начинается с двоеточия");
    case HexResult::BadField:
        return CliTexts::tr("в записи не шестнадцатеричные цифры, или она короче своей длины");
    case HexResult::BadChecksum:
        return CliTexts::tr("неверная контрольная сумма записи");
    case HexResult::UnsupportedType:
        return CliTexts::tr("тип записи не 00, 01 или 02; записи 04 и 05 уберите: "
                            "srec_cat файл.hex -intel -o новый.hex -intel -address-length=2");
    case HexResult::MissingEndRecord:
        return CliTexts::tr("нет записи конца файла :00000001FF");
    // These two results are not errors, so they have no meaning to show and leave the switch for
    // the null string below.
    case HexResult::Accepted:
    case HexResult::EndRecord:
        break;
    }
    // A null string stands for "no explanation"; a caller that joins it to other text should test
    // for it first, or it prints a separator with nothing after it.
    return {};
}

// Returns only the reason, as a fragment with no capital or full stop and without the file's name,
// so the caller has to supply the sentence around it.
QString OpenFailureReason(FileOpenFailure failure) {
    switch (failure) {
    case FileOpenFailure::NoSuchFile:
        return CliTexts::tr("нет такого файла");
    case FileOpenFailure::NoSuchFolder:
        return CliTexts::tr("нет такой папки");
    case FileOpenFailure::NotAFolder:
        return CliTexts::tr("часть пути — не папка");
    case FileOpenFailure::IsAFolder:
        return CliTexts::tr("это папка");
    case FileOpenFailure::NotARegularFile:
        return CliTexts::tr("это не обычный файл");
    case FileOpenFailure::NoPermission:
        return CliTexts::tr("нет прав доступа");
    case FileOpenFailure::ReadOnlyFileSystem:
        return CliTexts::tr("файловая система только для чтения");
    case FileOpenFailure::Immutable:
        return CliTexts::tr("файл или папка защищены от изменений (chattr +i)");
    case FileOpenFailure::ReadOnlyAttribute:
        return CliTexts::tr("у файла атрибут «только чтение»");
    case FileOpenFailure::Locked:
        return CliTexts::tr("файл занят другой программой");
    // An unknown cause gets no made-up reason: the result is a null string, and the caller has to
    // manage without one.
    case FileOpenFailure::Unknown:
        break;
    }
    return {};
}

// Both names go in through one arg() call, which fills the markers in a single pass, so neither
// value is searched for markers after it is inserted.
QString OptionNotFor(const QString &option, const QString &command) {
    return CliTexts::tr("параметр %1 не подходит к команде %2.").arg(option, command) + HelpHint();
}

QString JsonWithStandardOutput() {
    return CliTexts::tr("--json нельзя совместить с «read -»: стандартный вывод занят данными.");
}

QString JsonWithCsv() {
    return CliTexts::tr("--json и --csv — два вида одного отчёта: укажите один.");
}

QString NeedsSerialField(const QString &option) {
    return CliTexts::tr("%1 — только вместе с --serial АДРЕС:КОДИРОВКА:ШИРИНА.").arg(option) + HelpHint();
}

QString SerialNeedsFile() {
    return CliTexts::tr("с --serial нужен файл номеров: --serial-file ФАЙЛ. В нём записан каждый выданный "
                        "номер, и ни один не выдаётся дважды.");
}

// The two options exclude each other because a number becomes used only after the verify has found
// it in the chip. Without the verify nothing could move an issued number out of its pending state.
QString SerialNeedsVerify() {
    return CliTexts::tr("--serial нельзя совместить с --no-verify: номер считается использованным, только "
                        "когда проверка подтвердила его в микросхеме.");
}

QString PortTwice(const QString &port) {
    return CliTexts::tr("порт «%1» указан дважды: у каждого программатора свой порт.").arg(port);
}

QString AllWithOtherPorts() {
    return CliTexts::tr("-p all нельзя совместить с другими -p: all уже берёт все USB-порты.");
}

// One standard output cannot keep the bytes of several chips apart, whereas files can, as each
// station gets its own file name.
QString StandardOutputWithStations() {
    return CliTexts::tr("«read -» — только с одним программатором: укажите один -p или файл.");
}

QString NoUsbPorts() {
    return CliTexts::tr("-p all: в системе нет USB-портов. Подключите программаторы и проверьте: "
                        "ormis24-cli ports");
}

namespace {

// "0x0100–0x01ff": the first and the last address.
QString AddressesText(std::uint32_t first, std::uint32_t last) {
    // Four digits cover the 64 KiB address space, 0x0000 to 0xffff, so addresses line up from one
    // message to the next.
    return QStringLiteral("0x%1–0x%2").arg(HexDigits(first, 4), HexDigits(last, 4));
}

// The range's end() is one past its last address, while the text names the last address itself,
// hence the minus one: a range from 0x100 with end() at 0x200 gives 0x0100–0x01ff. An empty range
// has no last address, so callers must pass one that holds at least one byte.
QString AddressesText(AddressRange range) {
    return AddressesText(range.start, range.end() - 1);
}

} // namespace

// Covers just the two text formats that can be recognised by their first characters: true picks
// Intel HEX, false S-record. Both sentences are written out in full, so a translator sees each one
// whole. The advice is needed because a binary file may happen to begin with the same characters.
QString FormatTakenFromContent(bool intelHex) {
    return intelHex ? CliTexts::tr("имя файла не называет формат, а по первым знакам это Intel HEX; если это "
                                   "двоичный файл, укажите -f bin.")
                    : CliTexts::tr("имя файла не называет формат, а по первым знакам это S-record; если это "
                                   "двоичный файл, укажите -f bin.");
}

// Chooses the sentence by problem and quotes the range as the user typed it. The capacity matters
// only for PastChip, where it must be above 0, because the last address is worked out as capacity
// minus one: 256 bytes give 0x0000–0x00ff.
QString BadRange(const QString &text, RangeProblem problem, std::uint32_t capacity) {
    switch (problem) {
    case RangeProblem::Empty:
        return CliTexts::tr("диапазон «%1» пуст: длина должна быть больше 0.").arg(text);
    case RangeProblem::Reversed:
        return CliTexts::tr("в диапазоне «%1» конец меньше начала: нужно НАЧАЛО:КОНЕЦ.").arg(text);
    case RangeProblem::PastChip:
        return CliTexts::tr("диапазон «%1» выходит за микросхему: в ней %2 байт, адреса %3.")
            .arg(text)
            .arg(capacity)
            .arg(AddressesText(0, capacity - 1));
    // None is grouped with Syntax so that the function returns a sentence for every value; both
    // get the general one below, which shows the two accepted forms and adds the hint.
    case RangeProblem::Syntax:
    case RangeProblem::None:
        break;
    }
    return CliTexts::tr("неверный диапазон «%1»: нужно НАЧАЛО:КОНЕЦ (конец входит) или НАЧАЛО+ДЛИНА, "
                        "числа десятичные или 0x…")
               .arg(text) +
           HelpHint();
}

// Without the verify the range has to cover whole pages, since a partly covered page is rewritten
// with outside bytes that were only read. With 32-byte pages, 0x0100–0x010f starts on a boundary
// but ends in the middle of a page, because 0x110 is not a multiple of 32, so it is refused with
// this text.
QString RangeInsidePageWithoutVerify(AddressRange range, std::uint32_t pageSize) {
    return CliTexts::tr("с --no-verify диапазон должен начинаться и кончаться на границе страницы (%1 байт), "
                        "а %2 — нет: байты страницы вне диапазона записываются заново, как прочитаны, и "
                        "подтвердить их может только проверка. Уберите --no-verify.")
        .arg(pageSize)
        .arg(AddressesText(range));
}

QString BadOffset(const QString &text) {
    return CliTexts::tr("неверное смещение «%1»: нужно число, десятичное или 0x…").arg(text) + HelpHint();
}

// Shows the offset as typed next to the valid addresses. For 256 bytes the addresses are
// 0x0000–0x00ff, so 0x100 is already the first offset past the end. The capacity must not be 0, as
// one is subtracted from it.
QString OffsetPastChip(const QString &text, std::uint32_t capacity) {
    return CliTexts::tr("смещение «%1» за концом микросхемы: в ней %2 байт, адреса %3.")
        .arg(text)
        .arg(capacity)
        .arg(AddressesText(0, capacity - 1));
}

QString OffsetNotBinary() {
    return CliTexts::tr("--offset — только для двоичного файла: в Intel HEX и S-record адрес стоит в "
                        "каждой записи.");
}

// The three values go in with one arg() call, so a file name that contains something like %3 is
// printed as it is and not replaced by the span that follows. The span in given runs from a first
// to a last address, so gaps between records inside it do not show.
QString NoFileByteInRange(const QString &file, AddressRange range, AddressRange given) {
    return CliTexts::tr("в диапазоне %1 нет ни одного байта файла %2: файл даёт %3. Двоичный файл "
                        "ложится с адреса --offset (по умолчанию 0).")
        .arg(AddressesText(range), file, AddressesText(given));
}

QString NoDataInFile(const QString &file) {
    return CliTexts::tr("в файле %1 нет ни одного байта данных.").arg(file);
}

// The sentence names the file's span first and the range second, the reverse of the parameters.
// For a range 0x100+256 and a file ending at 0x17f it says 0x0100–0x017f, then 0x0100–0x01ff. This
// is a warning: the missing bytes count as 0xFF and the work goes on.
QString FileShortOfRange(AddressRange range, AddressRange given) {
    return CliTexts::tr("предупреждение: файл даёт байты %1, диапазон — %2; байты диапазона вне файла — "
                        "0xFF.")
        .arg(AddressesText(given), AddressesText(range));
}

QString FilePastChip(AddressRange given, std::uint32_t capacity) {
    return CliTexts::tr("файл ложится на адреса %1, за конец микросхемы: в ней %2 байт, адреса %3.")
        .arg(AddressesText(given))
        .arg(capacity)
        .arg(AddressesText(0, capacity - 1));
}

// The marker %2 stands twice in the sentence and one arg() call fills both places: 300 and 256
// give "300 байт", "в микросхеме 256" and "первые 256 байт". Keep the order of the calls, as each
// one fills the lowest marker still left.
QString FileLongerThanChip(std::uint32_t fileBytes, std::uint32_t chipBytes) {
    return CliTexts::tr("предупреждение: в файле %1 байт, в микросхеме %2; используются первые %2 байт.")
        .arg(fileBytes)
        .arg(chipBytes);
}

// Here the expected and found fields of the Difference hold the two readings, and neither is known
// to be the right one, so the sentence calls neither of them expected.
QString ReadsDiffer(const Difference &difference) {
    return CliTexts::tr("два чтения различаются по адресу 0x%1: 0x%2 и 0x%3. Проверьте, как "
                        "микросхема держится в панели, и прочитайте снова.")
        .arg(HexDigits(difference.address, 4), HexDigits(difference.expected, 2),
             HexDigits(difference.found, 2));
}

// As in ReadsDiffer, the two bytes are equal candidates. This text also promises that nothing was
// written, so it fits only a failure that comes before the first page write.
QString PageReadsDiffer(const Difference &difference) {
    return CliTexts::tr("байты страницы рядом с диапазоном читаются по-разному: по адресу 0x%1 то 0x%2, то "
                        "0x%3. Ничего не записано. Проверьте, как микросхема держится в панели, и "
                        "запишите снова.")
        .arg(HexDigits(difference.address, 4), HexDigits(difference.expected, 2),
             HexDigits(difference.found, 2));
}

QString VerifyFailed(const QString &mismatch) {
    return CliTexts::tr("проверка после записи: %1").arg(mismatch);
}

// Shows the first byte that is not 0xFF and how many there are in all. The difference's expected
// field is left out, since a blank chip has one expected value and the sentence already names it.
// The count goes in last and takes %3, after the first call has filled %1 and %2.
QString NotBlank(const Difference &first, std::uint32_t count) {
    return CliTexts::tr("микросхема не стёрта: по адресу 0x%1 байт 0x%2, всего байт не 0xFF: %3. "
                        "Сотрите её: ormis24-cli erase")
        .arg(HexDigits(first.address, 4), HexDigits(first.found, 2))
        .arg(count);
}

// The size belongs to the chip that is probably fitted, not to the one selected. With the name
// 24:02 and size 256 the sentence ends in "24:02 (256 байт)"; an empty name, when no chip name is
// known for that size, leaves just "256 байт".
QString Repeats(std::uint32_t size, const QString &chipName) {
    const QString smaller = chipName.isEmpty() ? CliTexts::tr("%1 байт").arg(size)
                                               : CliTexts::tr("%1 (%2 байт)").arg(chipName).arg(size);
    return CliTexts::tr("предупреждение: верхняя половина прочитанного повторяет нижнюю; вероятно, "
                        "микросхема меньше выбранной: %1. Проверьте выбор микросхемы.")
        .arg(smaller);
}

QString DifferenceCount(std::uint32_t count) {
    return CliTexts::tr("различающихся байт: %1").arg(count);
}

// Has no sentence around it, so it can serve as a list entry or follow an introduction: address
// 0x10 with 0xff expected and 0x7f found gives "0x0010: ожидалось 0xff, получено 0x7f".
QString DifferenceLine(const Difference &difference) {
    return CliTexts::tr("0x%1: ожидалось 0x%2, получено 0x%3")
        .arg(HexDigits(difference.address, 4), HexDigits(difference.expected, 2),
             HexDigits(difference.found, 2));
}

QString NoAnswerOn(const QString &port) {
    return CliTexts::tr("Открыт порт %1; если программатор подключён к другому порту, укажите его в -p.")
        .arg(port);
}

QString CannotWriteOutput() {
    return CliTexts::tr("не удалось вывести данные в стандартный вывод.");
}

QString Interrupted() {
    return CliTexts::tr("прервано.");
}

QString CannotAppendLog(const QString &path) {
    return CliTexts::tr("не могу дописать журнал %1. Проверьте путь и права.").arg(path);
}

namespace {

// Names an operation for both progress texts, so the single-programmer line and the station line
// use the same words.
QString operationName(OperationKind operation) {
    switch (operation) {
    case OperationKind::Write:
        return CliTexts::tr("Запись");
    case OperationKind::Read:
        return CliTexts::tr("Чтение");
    case OperationKind::Compare:
        return CliTexts::tr("Сравнение");
    // Identify and Probe move no data the user asked for, so they share the general word for an
    // exchange returned below the switch.
    case OperationKind::Identify:
    case OperationKind::Probe:
        break;
    }
    return CliTexts::tr("Обмен");
}

} // namespace

// The percentage is padded to three places, so the text keeps its width from 0 to 100 and a line
// redrawn in place does not shift: 7 gives "Запись   7 %". The last percent sign has no digit
// after it, so arg() leaves it alone.
QString StationProgress(OperationKind operation, int percent) {
    return QStringLiteral("%1 %2 %").arg(operationName(operation)).arg(percent, 3);
}

// Extends the station's short form with byte counts, speed and time left: 573 of 8192 bytes at
// 1234.6 bytes a second and 7 percent gives "Запись   7 %  573 / 8192 байт  1235 байт/с". The
// speed is rounded to an int by qRound, so it must be finite and within the range of an int; a
// caller must not pass a division by zero elapsed time.
QString Progress(OperationKind operation, int percent, int done, int total, double bytesPerSecond,
                 int secondsLeft) {
    const QString name = operationName(operation);
    QString line = CliTexts::tr("%1 %2 %  %3 / %4 байт  %5 байт/с")
                       .arg(name)
                       .arg(percent, 3)
                       .arg(done)
                       .arg(total)
                       .arg(qRound(bytesPerSecond));
    // A negative number means the time left is not known, and the ending is then dropped. Zero is
    // a real value and is shown as "осталось 0 с".
    if (secondsLeft >= 0)
        line += CliTexts::tr("  осталось %1 с").arg(secondsLeft);
    return line;
}

// Tests whether a serial number is present, not whether it differs from zero, so chip 3 with
// number 0 still reads "микросхема 3: OK! Номер 0." and a run without numbers reads "микросхема 3:
// OK!".
QString ChipPassed(int number, std::optional<std::uint64_t> serialNumber) {
    return CliTexts::tr("микросхема %1: %2")
        .arg(number)
        .arg(serialNumber ? PassedWithNumber(*serialNumber) : QStringLiteral("OK!"));
}

// Prints the number in decimal whatever form the user gave it in: a start of 0x3e8 shows as 1000.
QString PassedWithNumber(std::uint64_t serialNumber) {
    return CliTexts::tr("OK! Номер %1.").arg(serialNumber);
}

// The reason goes in last, so percent signs inside it stay as they are; with the calls swapped,
// the reason would be scanned for markers when the number went in.
QString ChipFailed(int number, const QString &why) {
    return CliTexts::tr("микросхема %1: %2").arg(number).arg(why);
}

QString WaitingForRemoval() {
    return CliTexts::tr("извлеките микросхему…");
}

QString WaitingForInsertion() {
    return CliTexts::tr("установите следующую микросхему…");
}

QString ComPortsHeader() {
    return CliTexts::tr("порт  что открывает сейчас");
}

QString PortsPresentHeader() {
    return CliTexts::tr("последовательные порты в системе:");
}

QString NoPortsPresent() {
    return CliTexts::tr("последовательных портов в системе нет.");
}

// A comNumber of 0 or less means the port has no COM name. A dash padded to four characters takes
// its place, as wide as "COM1", so the descriptions stay in one column.
QString PortLine(int comNumber, const QString &described, const QString &usbIds) {
    QString line =
        QStringLiteral("  %1  %2")
            .arg(comNumber > 0 ? QStringLiteral("COM%1").arg(comNumber) : QStringLiteral("-   "), described);
    // The USB part is added only when there are identifiers, so a port without them does not end
    // in a bare "USB".
    if (!usbIds.isEmpty())
        line += QStringLiteral("  USB %1").arg(usbIds);
    return line;
}

// Until the programmer's serial number is known the station is called by its port alone;
// afterwards it reads like "COM1 (001a2b3c)". The name of one station can therefore change during
// a run, so it should not be used as a key.
QString StationName(const QString &port, const QString &serial) {
    return serial.isEmpty() ? port : QStringLiteral("%1 (%2)").arg(port, serial);
}

// Joins the name from StationName and a result into the form Help promises under "Stations". One
// arg() call fills both markers, so a percent sign in either part is harmless.
QString StationSaid(const QString &station, const QString &text) {
    return QStringLiteral("%1: %2").arg(station, text);
}

// Builds the status line of one station from left to right, leaving out what is not known yet. For
// chip 3 it may read "COM1 (001a2b3c)  микросхема 3  Запись  45 %  прошлая: OK!". The activity and
// the last result are joined with plus and not through arg(), so their percent signs pass through
// unchanged.
QString StationStatus(const QString &station, int chipNumber, const QString &activity, const QString &last) {
    QString line = station;
    // Chips are counted from 1, so 0 means that no chip has been started and the number is left
    // out.
    if (chipNumber > 0)
        line += CliTexts::tr("  микросхема %1").arg(chipNumber);
    line += QStringLiteral("  ") + activity;
    if (!last.isEmpty())
        line += CliTexts::tr("  прошлая: ") + last;
    return line;
}

QString StationIdentifying() {
    return CliTexts::tr("связь с программатором…");
}

// Has the same context and source text as WaitingForRemoval, so both share one catalogue entry and
// cannot be translated differently as they stand. StationInsertion and WaitingForInsertion are
// paired in the same way.
QString StationRemoval() {
    return CliTexts::tr("извлеките микросхему…");
}

QString StationInsertion() {
    return CliTexts::tr("установите следующую микросхему…");
}

QString StationEnded() {
    return CliTexts::tr("завершено");
}

QString StationIdentity(const QString &version) {
    return CliTexts::tr("версия %1").arg(version);
}

// Both counts and the code are passed in ready-made; nothing here checks that they agree, so the
// caller must take them from the same finished station.
QString StationSummary(const QString &station, int passed, int failed, int exitCode) {
    return CliTexts::tr("%1: прошли %2, не прошли %3, код %4")
        .arg(station)
        .arg(passed)
        .arg(failed)
        .arg(exitCode);
}

QString ChipsHeader() {
    return CliTexts::tr("микросхема  байт  страница  семейство");
}

} // namespace CliText
