// The message catalogue: 131 messages in Russian and English. The texts are
// constant data, so a lookup answers correctly from the first instruction of
// the program on, from any thread.
#include "messages/Language.h"

#include <array>

int CurrentLanguage = LanguageRussian;

namespace {

// Language by language: the Russian texts, then the English ones. Entry
// (language, index) is element language * MessageCount + index.
constexpr std::array<const char*, 2 * MessageCount> MessageCatalogue = {
    // Russian
    /*  0 */ "Драйвер устройств FTDI не установлен.",
    /*  1 */ "Драйвер устройств SV не установлен.",
    /*  2 */ "Перед первым запуском программы подключите устройство к USB и установите драйвер.",
    /*  3 */ "Прибор %7d\t",
    /*  4 */ "Прибор -------\t",
    /*  5 */ "(% 6d)Ошибка %d поиске новых устройств. Последний код ответа прибора %d",
    /*  6 */ "Прибор отключен",
    /*  7 */ "Прибор подключен",
    /*  8 */ "Версия прошивки %s",
    /*  9 */ "Версия загрузчика %s",
    /* 10 */ "Идентификатор процессора 0x%08X",
    /* 11 */ "Режим работы - Прошивка",
    /* 12 */ "Режим работы - Загрузчик",
    /* 13 */ "Отключите прибор и подключите заново.",
    /* 14 */ "Объект прибора не найден",
    /* 15 */ "Начинаем прошивку прибора",
    /* 16 */ "Обновление прошивки прибора...",
    /* 17 */ "Прибор уже прошивается",
    /* 18 */ "Прибор заблокирован",
    /* 19 */ "Прошивка и прибор не совместимы",
    /* 20 */ "Ошибка %d при обновлении прошивки",
    /* 21 */ "Установлена блокировка изменения настроек",
    /* 22 */ "Прибор не совместим с данной версией прошивки",
    /* 23 */ "(% 6d)Ошибка %d при прошивке. Последний код ответа прибора %d",
    /* 24 */ "Обновление прошивки завершено успешно",
    /* 25 */ "(% 6d)Прошивка завершена успешно",
    /* 26 */ "Загружена прошивка из ресурсов",
    /* 27 */ "Загружена прошивка из файла \"",
    /* 28 */ "Версия прошивки \"%s\"",
    /* 29 */ "Дата компиляции \"%s\"",
    /* 30 */ "Ошибка загрузки прошивки",
    /* 31 */ "Загрузка прошивки: Файл %s не найден",
    /* 32 */ "Ошибка декодирования времени компиляции прошивки",
    /* 33 */ "Ошибка контрольной суммы файла прошивки",
    /* 34 */ "Не верный размер файла прошивки",
    /* 35 */ "Зарезервированное сообщение",
    /* 36 */ "Исключение \"%s\" при поиске устройств",
    /* 37 */ "Ошибка драйвера",
    /* 38 */ "Нет ответа на запрос идентификатора процессора",
    /* 39 */ "Отправляем команду запуска загрузчика",
    /* 40 */ "Команда запуска загрузчика обработана. Переподключите устройство.",
    /* 41 */ "Ошибка запуска загрузчика",
    /* 42 */ "Неизвестный ответ прибора: %s",
    /* 43 */ "Прибор не отвечает.",
    /* 44 */ "Прибор",
    /* 45 */ "Серийный номер:",
    /* 46 */ "Версия прошивки:",
    /* 47 */ "Версия загрузчика:",
    /* 48 */ "Прошить",
    /* 49 */ "неизвестна",
    /* 50 */ "Слишком большой размер блока прошивки",
    /* 51 */ "Прошиваются сектора с %d по %d",
    /* 52 */ "Не удалось открыть устройство",
    /* 53 */ "(% 6d) Перепрошивка сектора %d:",
    /* 54 */ "(% 6d) Сектор %d пустой. Пропускаем.",
    /* 55 */ "Отправлена команда запуска приложения",
    /* 56 */ "Неизвестный идентификатор процессора %08X",
    /* 57 */ "(% 6d) Стираем сектор %d...",
    /* 58 */ "(% 6d) Сектор защищен от стирания",
    /* 59 */ "(% 6d) Стирание сектора %d: ОК",
    /* 60 */ "(% 6d) Стирание сектора %d: Ошибка!",
    /* 61 */ "(% 6d) Запись сектора %d:",
    /* 62 */ "(% 6d)\tЧасть %d из %d",
    /* 63 */ "(% 6d) Сектор защищен от записи",
    /* 64 */ "(% 6d) Сектор %d записан",
    /* 65 */ "(% 6d) Ошибка при записи сектора %d (%d, %d, %d, %d, %d)",
    /* 66 */ "Файл прошивки",
    /* 67 */ "Файл:",
    /* 68 */ "Прочитать",
    /* 69 */ "Дата создания:",
    /* 70 */ "Версия прошивки:",
    /* 71 */ "Прошивать автоматически",
    /* 72 */ "Запускать приложение",
    /* 73 */ "Записывать лог в файл",
    /* 74 */ "Идёт обновление прошивки. Остановить его и закрыть программу?",
    /* 75 */ "Обновление прошивки остановлено: программа закрыта",
    /* 76 */
    "Устройство FTDI %s занято системным драйвером последовательного порта ftdi_sio, а "
    "последовательный канал программы выключен ([LINK] KernelSerial=0), поэтому библиотека "
    "FTDI не может с ним работать. Включите канал или освободите устройство для библиотеки: "
    "перенесите закомментированное правило для нее из %s без знака # в собственный файл "
    "/etc/udev/rules.d/61-nxfwloader-local.rules (файлы пакета при обновлении заменяются) или "
    "выполните сейчас: echo -n %s | sudo tee /sys/bus/usb/drivers/ftdi_sio/unbind",
    /* 77 */
    "Нет прав на открытие устройства USB %s (%s), хотя правила udev %s установлены: они дают "
    "доступ пользователю, вошедшему в систему за самим компьютером, и группе dialout, а этот "
    "сеанс не относится ни к тем, ни к другим. Войдите в систему за компьютером или войдите в "
    "группу dialout (sudo adduser $USER dialout, затем войдите в систему заново).",
    /* 78 */
    "Библиотеки драйверов не найдены: %s. Поместите их в папку %s или установите в системные "
    "папки библиотек.",
    /* 79 */ "Последнее обновление %s UTC на станции %s: прошивка %s, %s",
    /* 80 */ "завершено успешно",
    /* 81 */ "ошибка %d, последний код ответа прибора %d",
    /* 82 */ "остановлено: программа закрыта",
    /* 83 */ "остановлено: прибор отключен",
    /* 84 */ "Обновлений прошивки этого прибора не записано",
    /* 85 */ "Журнал обновлений \"%s\" недоступен: %s. Прошивка продолжается без него.",
    /* 86 */
    "Сервер журнала обновлений %s недоступен: %s. Записи ждут в \"%s\" и будут отправлены, "
    "когда он станет доступен.",
    /* 87 */ "Сервер журнала обновлений %s снова доступен, ожидавших записей отправлено: %d",
    /* 88 */
    "Строка подключения к серверу журнала обновлений содержит пароль и не используется: пароль "
    "указывается в ~/.pgpass или PGPASSWORD. Записи хранятся только в \"%s\".",
    /* 89 */
    "Строка подключения к серверу журнала обновлений не читается (%s) и не используется. Записи "
    "хранятся только в \"%s\".",
    /* 90 */
    "Устройства FTDI подключаются через системный драйвер последовательного порта (/dev/ttyUSB*)",
    /* 91 */
    "Устройства FTDI подключаются через системный драйвер последовательного порта (/dev/ttyUSB*), "
    "освобожденные от него - через библиотеку FTDI",
    /* 92 */
    "Настройка [LINK] BaudRate=%s не является скоростью, которую принимает драйвер "
    "последовательного порта; используется 9600",
    /* 93 */
    "Нет прав на открытие %s (прибор %s): войдите в группу dialout (sudo adduser $USER dialout, "
    "затем войдите в систему заново) или работайте за самим компьютером, а не удаленно",
    /* 94 */ "%s (прибор %s) занят другой программой%s",
    /* 95 */
    "Драйвер последовательного порта не разрешает режим малой задержки; ответы приборов могут "
    "приходить до 16 мс позже",
    /* 96 */ "Прошивка не записана: прибор защищает сектор, нужный прошивке",
    /* 97 */
    "(% 6d)Прошивка не записана: прибор отказался стирать или записывать защищенный сектор, нужный "
    "прошивке. Последний код ответа прибора %d",
    /* 98 */
    "Библиотека драйвера %s не загружена: она или ее папка принадлежит другому пользователю либо "
    "доступна для записи другим пользователям",
    /* 99 */
    "Нет личной папки для блокировки и сокета сеанса программы: $XDG_RUNTIME_DIR не является "
    "собственной папкой пользователя с правами 0700, а папку %s нельзя сделать такой",
    /* 100 */ "Сервер журнала обновлений %s: соединение с sslmode=%s",
    /* 101 */ "Сервер журнала обновлений %s: соединение через локальный сокет",
    /* 102 */ "Сервер журнала обновлений %s: соединение по описанию службы, sslmode из него",
    /* 103 */ "Образ не загружен",
    /* 104 */
    "Сначала загрузите образ прошивки: введите имя файла и нажмите Enter или \"Прочитать\"",
    /* 105 */ "Новые строки",
    /* 106 */
    "Файл прошивки %s имеет размер %d байт, а образ прошивки не бывает больше %d байт",
    /* 107 */ "%s: прибор отключен во время обновления",
    /* 108 */
    "Сервер журнала обновлений %s отказывает в соединении: %s. Записи ждут в \"%s\" и будут "
    "отправлены, когда он их примет.",
    /* 109 */
    "Сервер журнала обновлений %s запрашивает пароль, а для пользователя %s и базы данных %s он не "
    "указан (~/.pgpass, PGPASSFILE или PGPASSWORD). Записи ждут в \"%s\" и будут отправлены, "
    "когда он станет доступен.",
    /* 110 */
    "Файл программы %s поврежден или изменен: он не проходит самопроверку, и программа не "
    "запускается. Установите программу заново.",
    /* 111 */
    "Нет прав на открытие устройства USB %s (%s): правила udev, дающие к нему доступ, не "
    "установлены. Установите пакет программы, он устанавливает их сам; только для этой копии: "
    "sudo cp %s /etc/udev/rules.d/ && sudo udevadm control --reload-rules, затем подключите "
    "устройство заново (после установки пакета удалите эту копию: она скрыла бы правила пакета).",
    /* 112 */
    "Нет прав на открытие %s (прибор %s): войдите в группу dialout (sudo adduser $USER dialout, "
    "затем войдите в систему заново); пользователь за самим компьютером получит доступ и после "
    "установки пакета программы с его правилами udev",
    /* 113 */
    "Прибор не отвечает: проверьте кабель USB и его разъем (лучше короткий кабель прямо к "
    "компьютеру, без концентратора), отключите прибор и подключите его заново, затем обновите его "
    "еще раз.",
    /* 114 */
    "Прибор отказал в записи прошивки: отключите и подключите его заново, затем обновите его еще "
    "раз; если он откажет снова, сохраните журнал с последним кодом ответа прибора.",
    /* 115 */
    "Прибор заблокирован: его настройки запрещают запись прошивки. Снимите блокировку в настройках "
    "прибора, затем подключите его заново и обновите.",
    /* 116 */
    "Образ прошивки сделан не для этого прибора (не совпадает семейство прошивки или версия "
    "загрузчика): загрузите образ для этого прибора и обновите его еще раз.",
    /* 117 */
    "Прибор защищает сектор, нужный прошивке, и сохраняет старую прошивку: возьмите образ, который "
    "не затрагивает защищенные секторы, или снимите защиту, затем обновите прибор еще раз.",
    /* 118 */
    "Прибор отключился во время обновления и остался в загрузчике: проверьте кабель и разъем, "
    "подключите прибор заново и обновите его еще раз.",
    /* 119 */
    "Обновление остановлено закрытием программы, прибор остался в загрузчике: запустите программу, "
    "при необходимости подключите прибор заново и обновите его еще раз.",
    /* 120 */
    "Для обновления не удалось прочитать образ прошивки: проверьте файл в поле \"Файл:\" или "
    "загрузите другой, затем обновите прибор еще раз.",
    /* 121 */
    "Прибор не открывается: возможно, его занимает другая программа. Закройте ее, отключите и "
    "подключите прибор заново, затем обновите его еще раз.",
    /* 122 */ "ожидает",
    /* 123 */ "обновление",
    /* 124 */ "успешно",
    /* 125 */ "ошибка",
    /* 126 */ "отключен",
    /* 127 */ "переподключите",
    /* 128 */ "в прошивке",
    /* 129 */ "Убрать завершенные",
    /* 130 */ "Убрать плитки отключенных приборов вместе с их результатами",
    // English
    /*  0 */ "FTDI device driver is not installed",
    /*  1 */ "Selvan device driver is not installed",
    /*  2 */
    "Before the first start of the program connect the device to your PC using a USB cable and "
    "install the driver.",
    /*  3 */ "Device %7d\t",
    /*  4 */ "Device -------\t",
    /*  5 */ "(% 6d)Error %d of searching for new devices. Last response code of the device %d",
    /*  6 */ "Device disconnected",
    /*  7 */ "Device connected",
    /*  8 */ "Firmware version %s",
    /*  9 */ "Bootloader version %s",
    /* 10 */ "Processor ID 0x%08X",
    /* 11 */ "Operation mode - Firmware",
    /* 12 */ "Operation mode - Bootloader",
    /* 13 */ "Disconnect device and connect it again.",
    /* 14 */ "Device object not found",
    /* 15 */ "Starting firmware updating",
    /* 16 */ "Updating firmware...",
    /* 17 */ "Firmware is loading",
    /* 18 */ "Device is locked",
    /* 19 */ "Firmware and device is not compatible",
    /* 20 */ "Error %d of firmware updating",
    /* 21 */ "Device settings are protected",
    /* 22 */ "Device is not compatible with firmware version",
    /* 23 */ "(% 6d)Error %d of firmware updating. Last response code of the device %d",
    /* 24 */ "Firmware updating is successfully completed",
    /* 25 */ "(% 6d)Firmware is successfully loaded",
    /* 26 */ "Firmware is loaded from resources",
    /* 27 */ "Firmware is loaded from a file \"",
    /* 28 */ "Firmware version \"%s\"",
    /* 29 */ "Date of compilation \"%s\"",
    /* 30 */ "Firmware loading error",
    /* 31 */ "Firmware loading: File %s not found",
    /* 32 */ "Compilation time decoding error",
    /* 33 */ "Firmware CRC error",
    /* 34 */ "Wrong firmware size",
    /* 35 */ "Reserved message",
    /* 36 */ "Exception \"%s\" of device searching",
    /* 37 */ "Driver error",
    /* 38 */ "No response on processor ID request",
    /* 39 */ "Sending command of loader starting",
    /* 40 */ "Loader starting command processed. Disconnect device and connect it again.",
    /* 41 */ "Bootloader error",
    /* 42 */ "Unknown device reply: %s",
    /* 43 */ "No reply from device.",
    /* 44 */ "Device",
    /* 45 */ "Serial number:",
    /* 46 */ "Firmware version:",
    /* 47 */ "Bootloader version:",
    /* 48 */ "Update firmware",
    /* 49 */ "unknown",
    /* 50 */ "Firmware block size is too big",
    /* 51 */ "Updating sectors from %d to %d",
    /* 52 */ "Disable to open device",
    /* 53 */ "(% 6d) Updating sector %d:",
    /* 54 */ "(% 6d) Sector %d empty. Skip.",
    /* 55 */ "Sending command to application starting",
    /* 56 */ "Unknown processor ID %08X",
    /* 57 */ "(% 6d) Erasing sector %d...",
    /* 58 */ "(% 6d) Sector is protected from erasure",
    /* 59 */ "(% 6d) Erasing sector %d: ОК",
    /* 60 */ "(% 6d) Erasing sector %d: Error!",
    /* 61 */ "(% 6d) Recording sector %d:",
    /* 62 */ "(% 6d)\tPart %d of %d",
    /* 63 */ "(% 6d) Sector is protected from record",
    /* 64 */ "(% 6d) Sector %d recorded",
    /* 65 */ "(% 6d) Sector recording error %d (%d, %d, %d, %d, %d)",
    /* 66 */ "Firmware file",
    /* 67 */ "File:",
    /* 68 */ "Read",
    /* 69 */ "Creation date:",
    /* 70 */ "Firmware version:",
    /* 71 */ "Update automatically",
    /* 72 */ "Start application",
    /* 73 */ "Write log file",
    /* 74 */ "Firmware is being updated. Stop updating and close the program?",
    /* 75 */ "Firmware updating was stopped because the program was closed",
    /* 76 */
    "The FTDI device %s is held by the system's serial port driver ftdi_sio and the program's "
    "serial link is turned off ([LINK] KernelSerial=0), so the FTDI library cannot reach it. Turn "
    "the link on, or release the device for the library: move the commented-out rule for it from "
    "%s, without its #, into a file of your own, /etc/udev/rules.d/61-nxfwloader-local.rules (the "
    "package's files are replaced on upgrade), or now: echo -n %s | sudo tee "
    "/sys/bus/usb/drivers/ftdi_sio/unbind",
    /* 77 */
    "No permission to open the USB device %s (%s), although the udev rules %s are installed: they "
    "give access to the user logged in at the computer's own seat and to the group dialout, and "
    "this session is neither. Log in at the seat, or join the group dialout (sudo adduser $USER "
    "dialout, then log in again).",
    /* 78 */
    "Driver libraries not found: %s. Put them into %s, or install them into the system's library "
    "folders.",
    /* 79 */ "Last update %s UTC at station %s: firmware %s, %s",
    /* 80 */ "completed successfully",
    /* 81 */ "error %d, last response code of the device %d",
    /* 82 */ "stopped: the program was closed",
    /* 83 */ "stopped: the device was disconnected",
    /* 84 */ "No firmware update of this device is recorded",
    /* 85 */ "The update history \"%s\" cannot be used: %s. Firmware updating goes on without it.",
    /* 86 */
    "The update history server %s cannot be reached: %s. Records wait in \"%s\" and are sent "
    "when it can be reached.",
    /* 87 */ "The update history server %s is reached again, waiting records sent: %d",
    /* 88 */
    "The update history server's connection text holds a password and is not used: the password "
    "goes into ~/.pgpass or PGPASSWORD. Records are kept in \"%s\" only.",
    /* 89 */
    "The update history server's connection text cannot be read (%s) and is not used. Records "
    "are kept in \"%s\" only.",
    /* 90 */ "FTDI devices are reached through the system's serial port driver (/dev/ttyUSB*)",
    /* 91 */
    "FTDI devices are reached through the system's serial port driver (/dev/ttyUSB*), those "
    "released from it through the FTDI library",
    /* 92 */
    "Setting [LINK] BaudRate=%s is not a line speed the serial port driver takes; 9600 is used",
    /* 93 */
    "No permission to open %s (device %s): join the group dialout (sudo adduser $USER dialout, "
    "then log in again), or work at the computer's own seat rather than remotely",
    /* 94 */ "%s (device %s) is held by another program%s",
    /* 95 */
    "The serial port driver does not allow low latency; device replies may come up to 16 ms later",
    /* 96 */ "Firmware is not written: the device protects a sector the firmware needs",
    /* 97 */
    "(% 6d)Firmware is not written: the device refused to erase or record a protected sector the "
    "firmware needs. Last response code of the device %d",
    /* 98 */
    "The driver library %s is not loaded: it or its folder belongs to another user, or other users "
    "may write to it",
    /* 99 */
    "The program has no private folder for its lock and session socket: $XDG_RUNTIME_DIR is not a "
    "folder of its user's own with mode 0700, and %s cannot be made one",
    /* 100 */ "The update history server %s is reached with sslmode=%s",
    /* 101 */ "The update history server %s is reached through a local socket",
    /* 102 */
    "The update history server %s is reached as its service entry defines, sslmode included",
    /* 103 */ "No firmware image loaded",
    /* 104 */ "Load a firmware image first: enter its file name and press Enter or \"Read\"",
    /* 105 */ "Newest lines",
    /* 106 */
    "The firmware file %s is %d bytes long, and no firmware image is longer than %d bytes",
    /* 107 */ "%s: the device was disconnected during the update",
    /* 108 */
    "The update history server %s refuses the connection: %s. Records wait in \"%s\" and are "
    "sent when it takes them.",
    /* 109 */
    "The update history server %s asks for a password, and none is given for user %s and "
    "database %s (~/.pgpass, PGPASSFILE or PGPASSWORD). Records wait in \"%s\" and are sent "
    "when it can be reached.",
    /* 110 */
    "The program file %s is damaged or altered: it fails its self-check, so the program does not "
    "start. Install the program again.",
    /* 111 */
    "No permission to open the USB device %s (%s): the udev rules that give access to it are not "
    "installed. Install the program's package, which installs them; for this copy alone: sudo cp "
    "%s /etc/udev/rules.d/ && sudo udevadm control --reload-rules, then plug the device in again "
    "(remove that copy once the package is installed: it would hide the package's rules).",
    /* 112 */
    "No permission to open %s (device %s): join the group dialout (sudo adduser $USER dialout, "
    "then log in again); the user at the computer's own seat gets access too once the program's "
    "package with its udev rules is installed",
    /* 113 */
    "No answer from the device: check the USB cable and its plug (best a short cable straight to "
    "the computer, no hub), unplug the device and plug it in again, then update it again.",
    /* 114 */
    "The device refused the firmware: unplug it and plug it in again, then update it again; if it "
    "refuses again, keep the log with the device's last response code.",
    /* 115 */
    "The device is locked: its settings forbid writing firmware. Lift the lock in the device's "
    "settings, then plug it in again and update it.",
    /* 116 */
    "The firmware image is not made for this device (its firmware family or bootloader version "
    "does not match): load the image for this device and update it again.",
    /* 117 */
    "The device protects a sector the firmware needs and keeps its old firmware: use an image that "
    "leaves the protected sectors alone, or lift the protection, then update the device again.",
    /* 118 */
    "The device was disconnected during the update and stays in its bootloader: check the cable "
    "and plug, plug the device in again and update it again.",
    /* 119 */
    "The update was stopped by closing the program, and the device stays in its bootloader: start "
    "the program, plug the device in again if needed and update it again.",
    /* 120 */
    "No firmware image could be read for the update: check the file in the \"File:\" box or load "
    "another, then update the device again.",
    /* 121 */
    "The device cannot be opened: another program may be using it. Close that program, unplug the "
    "device and plug it in again, then update it again.",
    /* 122 */ "waiting",
    /* 123 */ "updating",
    /* 124 */ "succeeded",
    /* 125 */ "failed",
    /* 126 */ "unplugged",
    /* 127 */ "replug",
    /* 128 */ "firmware mode",
    /* 129 */ "Clear finished",
    /* 130 */ "Remove the tiles of unplugged devices together with their results",
};

constexpr const char* LanguageNotDefined = "Language is not defined";
constexpr std::array<const char*, 2> MessageNotDefined = {"Сообщение не определено",
                                                          "Message is not defined"};

}  // namespace

bool FillMessageCatalogue() {
  // The table is constant data, initialised before any code runs, so there is
  // nothing left to fill; start-up still calls this before its first lookup.
  return true;
}

const char* MessageText(int language, int index) {
  if (language != LanguageRussian && language != LanguageEnglish) {
    return LanguageNotDefined;
  }
  if (index < 0 || index >= MessageCount) {
    return MessageNotDefined[language];
  }
  return MessageCatalogue[language * MessageCount + index];
}
