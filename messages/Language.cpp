// SPDX-License-Identifier: Apache-2.0
// The message catalogue: 215 messages in Russian and English. The texts are
// constant data, so a lookup answers correctly from the first instruction of
// the program on, from any thread.
#include "messages/Language.h"

#include <array>

// Supplies the program's user-visible texts in two languages from one constant table, and keeps
// the language setting beside them. A lookup checks the language, then the index, and only then
// turns the pair into one offset into the table; a failed check gives a fixed fallback text
// instead of an error. The lookup takes the language as an argument and does not read
// CurrentLanguage, so changing this variable alters no lookup by itself: a caller has to pass its
// value on. The variable is the one piece of state here that can change, and it starts as Russian.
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
    /* 113 */ "Журнал обновлений",
    /* 114 */ "Журнал",
    /* 115 */ "Серийный номер:",
    /* 116 */ "С:",
    /* 117 */ "По:",
    /* 118 */ "любая дата",
    /* 119 */ "Результат:",
    /* 120 */ "Все",
    /* 121 */ "Успешно",
    /* 122 */ "С ошибкой",
    /* 123 */ "Станция:",
    /* 124 */ "Все станции",
    /* 125 */ "Экспорт в CSV...",
    /* 126 */ "Обновить",
    /* 127 */ "Обновления по дням",
    /* 128 */ "Начало",
    /* 129 */ "Станция",
    /* 130 */ "Серийный номер",
    /* 131 */ "Библиотека",
    /* 132 */ "Прошивка до",
    /* 133 */ "Записанная прошивка",
    /* 134 */ "Результат",
    /* 135 */ "Сообщение",
    /* 136 */ "Время, с",
    /* 137 */ "Ошибка %d",
    /* 138 */ "Показано обновлений: %d",
    /* 139 */ "Чтение записей сервера журнала обновлений %s...",
    /* 140 */ "Сервер журнала обновлений %s: записей %d",
    /* 141 */ "Сервер журнала обновлений %s недоступен: %s. Показаны только записи этой станции.",
    /* 142 */ "Журнал обновлений \"%s\" не читается: %s",
    /* 143 */ "Файлы CSV (*.csv)",
    /* 144 */ "Обновлений сохранено: %d в \"%s\"",
    /* 145 */ "Файл \"%s\" не записан: %s",
    /* 146 */ "успешно",
    /* 147 */
    "Образ прошивки %s имеет SHA-256 %s, а ожидается %s: он не записывается",
    /* 148 */
    "Образ прошивки %s (SHA-256 %s) не одобрен на сервере журнала обновлений: он не "
    "записывается",
    /* 149 */
    "Одобрение образа прошивки %s (SHA-256 %s) отозвано на сервере журнала обновлений (%s UTC, "
    "%s): он не записывается",
    /* 150 */
    "Образ прошивки %s (SHA-256 %s) не записывается: список одобренных образов недоступен "
    "(сервер журнала обновлений недоступен, а копии его списка на этой станции нет)",
    /* 151 */
    "Образ прошивки %s (SHA-256 %s) не записывается: для [IMAGES] RequireApproved=1 нужен "
    "сервер журнала обновлений ([HISTORY] Database=)",
    /* 152 */
    "[IMAGES] ExpectSha256=%s не является SHA-256 (64 шестнадцатеричные цифры): образ прошивки "
    "%s не записывается",
    /* 153 */
    "Сервер журнала обновлений %s недоступен (%s): одобренные образы берутся из копии списка на "
    "этой станции, полученной %s UTC (%d мин назад)",
    /* 154 */
    "Список одобренных образов запрашивается у сервера журнала обновлений",
    /* 155 */
    "Журнал обновлений не может быть записан (%s), а задан --require-history: приборы не "
    "затрагиваются",
    /* 156 */
    "Образы одобряются на сервере журнала обновлений, а он не назван ([HISTORY] Database= или "
    "--history-db)",
    /* 157 */ "Все строки",
    /* 158 */ "Без строк \"Часть N из M\"",
    /* 159 */ "Только прибор %s",
    /* 160 */ "Только один прибор",
    /* 161 */ "Какие строки показывает журнал (файл журнала хранит все строки)",
    /* 162 */ "Открыть папку журналов",
    /* 163 */ "Не удалось открыть папку журналов \"%s\"",
    /* 164 */ "Открыть образ прошивки...",
    /* 165 */ "Образ: %s\nSHA-256: %s",
    /* 166 */ "встроенный в программу",
    /* 167 */
    "Оставлен как есть: его последнее записанное обновление (%s, станция %s) успешно записало этот "
    "образ",
    /* 168 */
    "Прибор не отвечает: проверьте кабель USB и его разъем (лучше короткий кабель прямо к "
    "компьютеру, без концентратора), отключите прибор и подключите его заново, затем обновите его "
    "еще раз.",
    /* 169 */
    "Прибор отказал в записи прошивки: отключите и подключите его заново, затем обновите его еще "
    "раз; если он откажет снова, сохраните журнал с последним кодом ответа прибора.",
    /* 170 */
    "Прибор заблокирован: его настройки запрещают запись прошивки. Снимите блокировку в настройках "
    "прибора, затем подключите его заново и обновите.",
    /* 171 */
    "Образ прошивки сделан не для этого прибора (не совпадает семейство прошивки или версия "
    "загрузчика): загрузите образ для этого прибора и обновите его еще раз.",
    /* 172 */
    "Прибор защищает сектор, нужный прошивке, и сохраняет старую прошивку: возьмите образ, который "
    "не затрагивает защищенные секторы, или снимите защиту, затем обновите прибор еще раз.",
    /* 173 */
    "Прибор отключился во время обновления и остался в загрузчике: проверьте кабель и разъем, "
    "подключите прибор заново и обновите его еще раз.",
    /* 174 */
    "Обновление остановлено закрытием программы, прибор остался в загрузчике: запустите программу, "
    "при необходимости подключите прибор заново и обновите его еще раз.",
    /* 175 */
    "Для обновления не удалось прочитать образ прошивки: проверьте файл в поле \"Файл:\" или "
    "загрузите другой, затем обновите прибор еще раз.",
    /* 176 */
    "Прибор не открывается: возможно, его занимает другая программа. Закройте ее, отключите и "
    "подключите прибор заново, затем обновите его еще раз.",
    /* 177 */ "ожидает",
    /* 178 */ "обновление",
    /* 179 */ "успешно",
    /* 180 */ "ошибка",
    /* 181 */ "отключен",
    /* 182 */ "переподключите",
    /* 183 */ "в прошивке",
    /* 184 */ "Убрать завершенные",
    /* 185 */ "Убрать плитки отключенных приборов вместе с их результатами",
    /* 186 */ "Журнал обновлений прибора %s...",
    /* 187 */
    "Узел %s теперь принадлежит другому прибору (серийный номер \"%s\", USB %s): прибор через "
    "него не открывается, его собственный узел найдет следующий поиск",
    /* 188 */
    "Узел %s больше не принадлежит этому прибору: прибор через него не открывается, его "
    "собственный узел найдет следующий поиск",
    /* 189 */
    "Прибор %s подключен, но к нему не привязан драйвер последовательного порта (у интерфейса %s "
    "нет драйвера), и программа его не видит. Отключите и снова подключите прибор или привяжите "
    "драйвер: echo -n %s | sudo tee /sys/bus/usb/drivers/ftdi_sio/bind",
    /* 190 */
    "Прибор %s подключен, но его занимает другая программа (интерфейс %s захвачен через usbfs%s), "
    "и программа его не видит. Если это brltty (служба брайлевских дисплеев Ubuntu), удалите ее "
    "(sudo apt remove brltty) или отключите ее правила udev и снова подключите прибор; иначе "
    "закройте ту программу",
    /* 191 */
    "Образ прошивки %s (SHA-256 %s) не записывается: копии списка одобренных образов на этой "
    "станции %s (получена %s UTC), больше [IMAGES] ApprovalCopyMaxAge=%s",
    /* 192 */
    "Подлинность сервера журнала обновлений %s не проверяется (sslmode=%s): задайте "
    "sslmode=verify-full и sslrootcert= с сертификатом его центра сертификации",
    /* 193 */
    "%s (прибор %s): таймер задержки его преобразователя USB равен %d мс, поэтому каждый ответ "
    "прибора ждет до %d мс и обновление идет в несколько раз дольше. Правила udev программы "
    "ставят 1 мс (ATTR{latency_timer}=\"1\"): установите их и переподключите прибор, или "
    "выполните: echo 1 | sudo tee %s",
    /* 194 */
    "Образ прошивки %s (SHA-256 %s) не записывается: для [IMAGES] RequireApproved=%s нужен "
    "сервер журнала обновлений ([HISTORY] Database=)",
    /* 195 */ "Файл образа прошивки \"%s\" не читается: %s",
    /* 196 */ "это папка",
    /* 197 */ "это не обычный файл",
    /* 198 */
    /* 198 */ "Обновить прошивку прибора %s",
    /* 199 */ "Ход обновления прибора %s",
    /* 200 */ "Открыть файл прошивки",
    /* 201 */ "Журнал событий",
    /* 202 */ "Приборы",
    /* 203 */ "Панели приборов",
    /* 204 */ "Обновить все ожидающие",
    /* 205 */ "Повторить неудачные",
    /* 206 */ "Пропускать приборы с этой прошивкой",
    /* 207 */ "Обновления завершены: успешно %d, с ошибкой %d",
    /* 208 */ "Показывать время",
    /* 209 */ "Найти...",
    /* 210 */ "Очистить окно",
    /* 211 */ "ожидают: %d",
    /* 212 */ "переподключить: %d",
    /* 213 */ "Прибор уже содержит прошивку %s и оставлен как есть",
    /* 214 */ "Не верный размер файла прошивки %s",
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
    /* 113 */ "Update history",
    /* 114 */ "History",
    /* 115 */ "Serial number:",
    /* 116 */ "From:",
    /* 117 */ "To:",
    /* 118 */ "any date",
    /* 119 */ "Outcome:",
    /* 120 */ "All",
    /* 121 */ "Succeeded",
    /* 122 */ "Failed",
    /* 123 */ "Station:",
    /* 124 */ "All stations",
    /* 125 */ "Export to CSV...",
    /* 126 */ "Refresh",
    /* 127 */ "Updates per day",
    /* 128 */ "Started",
    /* 129 */ "Station",
    /* 130 */ "Serial number",
    /* 131 */ "Library",
    /* 132 */ "Firmware before",
    /* 133 */ "Firmware written",
    /* 134 */ "Result",
    /* 135 */ "Message",
    /* 136 */ "Time, s",
    /* 137 */ "Error %d",
    /* 138 */ "Updates shown: %d",
    /* 139 */ "Reading the records of the update history server %s...",
    /* 140 */ "The update history server %s: %d records",
    /* 141 */
    "The update history server %s could not be reached: %s. Only this station's records are shown.",
    /* 142 */ "The update history \"%s\" cannot be read: %s",
    /* 143 */ "CSV files (*.csv)",
    /* 144 */ "%d updates saved to \"%s\"",
    /* 145 */ "The file \"%s\" cannot be written: %s",
    /* 146 */ "ok",
    /* 147 */
    "The firmware image %s has SHA-256 %s, but %s is expected: it is not written",
    /* 148 */
    "The firmware image %s (SHA-256 %s) is not approved on the update history server: it is "
    "not written",
    /* 149 */
    "The firmware image %s (SHA-256 %s) was revoked on the update history server (%s UTC, by "
    "%s): it is not written",
    /* 150 */
    "The firmware image %s (SHA-256 %s) is not written: the approved images cannot be known "
    "(the update history server cannot be reached and this station keeps no copy of its list)",
    /* 151 */
    "The firmware image %s (SHA-256 %s) is not written: [IMAGES] RequireApproved=1 needs an "
    "update history server ([HISTORY] Database=)",
    /* 152 */
    "[IMAGES] ExpectSha256=%s is not a SHA-256 (64 hexadecimal digits): the firmware image %s "
    "is not written",
    /* 153 */
    "The update history server %s cannot be reached (%s): the approved images are this "
    "station's copy of its list, taken %s UTC (%d min ago)",
    /* 154 */
    "The approved images are being asked from the update history server",
    /* 155 */
    "The update history cannot be written (%s), and --require-history is given: no device is "
    "touched",
    /* 156 */
    "Images are approved on the update history server, and none is named ([HISTORY] "
    "Database= or --history-db)",
    /* 157 */ "All lines",
    /* 158 */ "Without \"Part N of M\" lines",
    /* 159 */ "Only device %s",
    /* 160 */ "Only one device",
    /* 161 */ "Which lines the log shows (the log file keeps every line)",
    /* 162 */ "Open log folder",
    /* 163 */ "The log folder \"%s\" could not be opened",
    /* 164 */ "Open firmware image...",
    /* 165 */ "Image: %s\nSHA-256: %s",
    /* 166 */ "carried in the program",
    /* 167 */
    "Left alone: its last recorded update (%s, station %s) wrote this image successfully",
    /* 168 */
    "No answer from the device: check the USB cable and its plug (best a short cable straight to "
    "the computer, no hub), unplug the device and plug it in again, then update it again.",
    /* 169 */
    "The device refused the firmware: unplug it and plug it in again, then update it again; if it "
    "refuses again, keep the log with the device's last response code.",
    /* 170 */
    "The device is locked: its settings forbid writing firmware. Lift the lock in the device's "
    "settings, then plug it in again and update it.",
    /* 171 */
    "The firmware image is not made for this device (its firmware family or bootloader version "
    "does not match): load the image for this device and update it again.",
    /* 172 */
    "The device protects a sector the firmware needs and keeps its old firmware: use an image that "
    "leaves the protected sectors alone, or lift the protection, then update the device again.",
    /* 173 */
    "The device was disconnected during the update and stays in its bootloader: check the cable "
    "and plug, plug the device in again and update it again.",
    /* 174 */
    "The update was stopped by closing the program, and the device stays in its bootloader: start "
    "the program, plug the device in again if needed and update it again.",
    /* 175 */
    "No firmware image could be read for the update: check the file in the \"File:\" box or load "
    "another, then update the device again.",
    /* 176 */
    "The device cannot be opened: another program may be using it. Close that program, unplug the "
    "device and plug it in again, then update it again.",
    /* 177 */ "waiting",
    /* 178 */ "updating",
    /* 179 */ "succeeded",
    /* 180 */ "failed",
    /* 181 */ "unplugged",
    /* 182 */ "replug",
    /* 183 */ "firmware mode",
    /* 184 */ "Clear finished",
    /* 185 */ "Remove the tiles of unplugged devices together with their results",
    /* 186 */ "Update history of device %s...",
    /* 187 */
    "Node %s now belongs to another device (serial \"%s\", USB %s): the device is not opened "
    "through it; the next scan finds its own node",
    /* 188 */
    "Node %s no longer belongs to this device: the device is not opened through it; the next "
    "scan finds its own node",
    /* 189 */
    "Device %s is connected, but no serial port driver is bound to it (interface %s has no "
    "driver), so the program cannot see it. Unplug it and plug it in again, or bind the driver: "
    "echo -n %s | sudo tee /sys/bus/usb/drivers/ftdi_sio/bind",
    /* 190 */
    "Device %s is connected, but another program has claimed it (interface %s, through usbfs%s), "
    "so this program cannot see it. If it is brltty (Ubuntu's braille display service), remove it "
    "(sudo apt remove brltty) or disable its udev rules, then plug the device in again; otherwise "
    "close that program",
    /* 191 */
    "The firmware image %s (SHA-256 %s) is not written: this station's copy of the approved "
    "images is %s old (taken %s UTC), older than [IMAGES] ApprovalCopyMaxAge=%s",
    /* 192 */
    "The identity of the update history server %s is not checked (sslmode=%s): set "
    "sslmode=verify-full and sslrootcert= to its certificate authority's certificate",
    /* 193 */
    "%s (device %s): the latency timer of its USB converter is %d ms, so every device reply "
    "waits up to %d ms and an update takes several times longer. The program's udev rules set "
    "1 ms (ATTR{latency_timer}=\"1\"): install them and plug the device in again, or run: "
    "echo 1 | sudo tee %s",
    /* 194 */
    "The firmware image %s (SHA-256 %s) is not written: [IMAGES] RequireApproved=%s needs an "
    "update history server ([HISTORY] Database=)",
    /* 195 */ "The firmware image file \"%s\" cannot be read: %s",
    /* 196 */ "it is a folder",
    /* 197 */ "it is not a regular file",
    /* 198 */
    /* 198 */ "Update firmware of %s",
    /* 199 */ "Update progress of %s",
    /* 200 */ "Open firmware file",
    /* 201 */ "Event log",
    /* 202 */ "Devices",
    /* 203 */ "Device panels",
    /* 204 */ "Update all waiting",
    /* 205 */ "Retry failed",
    /* 206 */ "Skip devices that hold the image",
    /* 207 */ "Updates finished: done %d, failed %d",
    /* 208 */ "Show times",
    /* 209 */ "Find...",
    /* 210 */ "Clear view",
    /* 211 */ "waiting: %d",
    /* 212 */ "replug: %d",
    /* 213 */ "The device already holds firmware %s and is left as it is",
    /* 214 */ "Wrong firmware size of %s",
};

// Answer for a language that is neither of the two known ones. It stands apart from the
// per-language pair below because an unknown language gives no valid element to pick there, so a
// single English text serves every such call.
constexpr const char* LanguageNotDefined = "Language is not defined";
// One fallback per language for an index outside the catalogue, Russian first and English second,
// the same order as the two halves of the table. It is subscripted with the language number
// itself, so LanguageRussian has to be 0 and LanguageEnglish 1; other values would pick the wrong
// text or read past the two elements. A third language would need an element here, a further block
// of texts in the table with its size raised from 2 * MessageCount, and a place in the language
// check of MessageText.
constexpr std::array<const char*, 2> MessageNotDefined = {"Сообщение не определено",
                                                          "Message is not defined"};

}  // namespace

// Always reports success and changes nothing, so calling it twice, or after a lookup, makes no
// difference. MessageText does not depend on it having run. A caller that tests the result takes
// its success path every time.
bool FillMessageCatalogue() {
  // The table is constant data, initialised before any code runs, so there is
  // nothing left to fill; start-up still calls this before its first lookup.
  return true;
}

// Returns the text for a language and a message number, and answers wrong arguments with a
// readable text rather than a null pointer, so the result can be shown without a check as long as
// the table is full. The pointer refers to a string literal: it stays valid for the whole run, and
// the caller must neither free it nor write through it. Placeholders such as %s and %d come back
// unfilled, so both texts of one number have to take the same arguments in the same order: message
// 140 takes a string, then a number, in Russian and in English alike.
const char* MessageText(int language, int index) {
  // The language is tested before the index because the index fallback is itself chosen by
  // language: with the tests swapped, a call with both arguments wrong would subscript
  // MessageNotDefined with an unchecked number. The test names the two languages instead of
  // comparing against a range, so a language added to the table stays unreachable until it is
  // named here too.
  if (language != LanguageRussian && language != LanguageEnglish) {
    // This return comes before any use of the index, so an unknown language gives this text
    // whether the index is good or bad. The text holds no placeholders: a caller that formats it
    // printf-style with the arguments meant for the real message gets it unchanged, since surplus
    // arguments are ignored.
    return LanguageNotDefined;
  }
  // Both ends have to be tested, because an index that is wrong for one language can still land
  // inside the shared table and bring back a plausible text of the other. With 215 messages,
  // Russian index 215 would be element 215, the first English text, and English index -1 would be
  // element 214, the last Russian one. The valid numbers are 0 to 214; MessageCount itself is
  // already out of range.
  if (index < 0 || index >= MessageCount) {
    // Subscripting with the language is within bounds here because the test above has let through
    // only the two known languages. English with index 215, for example, gives "Message is not
    // defined". Like the other fallback it has no placeholders, so the number that was asked for
    // does not appear in it; a caller that wants it in a log has to add it.
    return MessageNotDefined[language];
  }
  // The language picks the block and the index the place within it. With 215 messages, index 24 is
  // element 24 in Russian and 1 * 215 + 24 = 239 in English, "Firmware updating is successfully
  // completed"; the highest valid pair gives 215 + 214 = 429, the last of 430 elements. This holds
  // only while each block has exactly MessageCount entries. With one Russian text missing the
  // table would still compile: the English block would move down by one, Russian 214 would give
  // the first English text, and English 214 would give a null pointer.
  return MessageCatalogue[language * MessageCount + index];
}
