/**
 * @file tavlo.h
 * @brief The user interface of the firmware-upgrade and recovery program.
 *
 * A 132 x 64 one-bit LCD behind `/dev/fb0`, a telephone keypad on `/dev/input/event0`,
 * LEDs and a backlight on `/dev/misc0`. Everything here is exported with an unmangled
 * name; CTavlo is the one C++ class. The header compiles as C99 and as C++.
 *
 * **Reading the reference.** The declarations are grouped by the library's layers, one
 * page each under "Modules", and each group's page opens with the rule that its functions
 * share: from which thread they may be called (Thread), what they log (Logs), whether they
 * wait (Waits) and what a null or out-of-range argument does (Arguments). A function's own
 * comment says what is its own: what it does, its results and failures, its messages, and
 * those facts of its arguments that the declaration does not already tell. A paragraph
 * Thread, Logs or Waits on a function says where it differs from its group's rule, or
 * what the rule leaves to it; where a function has none, the group's rule holds.
 *
 * **Calling order.** tavlo_init() (or CTavlo::Init()) first, once; then any number of
 * screens; tavlo_deinit() (or CTavlo::Deinit()) last. The LED and backlight functions
 * need no start-up.
 *
 * **Threads.** The host calls every entry point from one thread of its own, "the host's
 * thread" below; no entry point is re-entrant, and the library takes no locks but three:
 * a fork() of the host waits while the keypad reader opens or closes the device;
 * tavlo_deinit() waits for a form that waits on another thread; and the screens, lcd_init()
 * and lcd_denit() hold the canvas lock while they draw, allocate or free the shadow bitmap
 * (the drawing primitives take none). The exceptions are the LED and backlight functions,
 * which keep no state and may be called from any thread, and tavlo_init() and
 * tavlo_deinit(), which another thread may call while a screen draws or a form waits: no
 * drawing then uses a freed bitmap, and two tear-downs at once free it once. Only one
 * thread at a time waits for the user: a waiting call on a second thread is refused. The
 * library starts one thread itself, the keypad reader, at the first key poll; it shares
 * only #g_last_key with the host's thread. The groups' rules name the other functions that
 * any thread may call.
 *
 * **Waiting.** Only the forms wait for the user: tavlo_open_display_info() with `wait`
 * set, tavlo_open_user_setting() and CTavlo::OpenUserSetting(). Two things make a call
 * return only when a shell has ended: the hardware variant probe (lcd_init(), and so
 * tavlo_init() and CTavlo::Init()) and the panel refresh, devctrl_refresh_lcd_K44(), which
 * lcd_refresh() makes and with it every call that shows a screen. Such a refresh may also
 * log its fall-back, once. The groups' rules below take this as said.
 *
 * **Signals.** The host's signals do not shorten the library's pauses: a sleep that a
 * handler interrupts is taken up again for what is left of it on the monotonic clock.
 * The keypad reader blocks every signal it can, so the host's signals reach the host's
 * own threads. While a screen draws (under the canvas lock) the drawing thread holds its
 * signals and cancellation off, so that neither a handler's jump nor a cancellation
 * leaves the lock held; they are taken when the frame is done.
 *
 * **Logging.** The host provides the four logging functions that the library calls:
 * @code
 * void qm_log_err(const char *fmt, ...);    // error
 * void qm_log_info(const char *fmt, ...);   // information
 * void qm_log_debug(const char *fmt, ...);  // debug
 * void qm_log_crit(const char *fmt, ...);   // critical
 * @endcode
 * They are not declared here, so that a platform header may declare them with another
 * return type; a C++ host defines them inside `extern "C"`. They may be called from two
 * threads at once (the host's thread and the keypad reader). Formats are passed as they
 * are: some end in a newline, most do not.
 *
 * **Texts** in records are NUL-terminated in 64-byte fields (#TAVLO_TEXT_SIZE): at most
 * 63 characters. Wherever the library copies a text into such a field it cuts it to 63
 * characters, and a field that lacks its NUL is read as its first 63 characters.
 *
 * **Coordinates** are pixels, x from 0 (left) to 131, y from 0 (top) to 63. Colour is one
 * bit: 1 is ink, 0 is background. The canvas and the drawing primitives take any non-zero
 * colour as ink; the text routines and the controls look at bit 0 only.
 */
/**
 * @mainpage Tavlo
 *
 * The library is declared in one header, tavlo.h, which says what a host must provide
 * (the four logging functions), the calling order, the threads and how to read the rest.
 * A host in C++ usually needs only the class CTavlo; the C functions follow the library's
 * layers, one page each under "Modules", from the framebuffer up to the stock screens.
 * Each page opens with its group's rule: the thread, the log, the waiting and the
 * arguments that its functions share.
 */
#ifndef TAVLO_H
#define TAVLO_H

#include <stdint.h>

/**
 * @defgroup constants Constants
 * @brief The screen's geometry, the version, key codes, results, line types and
 * alignments.
 *
 * @defgroup framebuffer Framebuffer and panel refresh
 * @brief `/dev/fb0` mapped into the process, and the panel driver's refresh request.
 *
 * The library itself calls only devctrl_open_lcd() (from lcd_init()) and
 * devctrl_refresh_lcd_K44() (after every conversion); the others are for the host. A
 * function with a result gives 0 on success and -1 on failure.
 * @thread The host's thread.
 * @logs Each failure, at error level, with the message the function lists; nothing on
 * success.
 * @waits No.
 *
 * @defgroup leds LEDs and backlight
 * @brief The indicator LEDs, the extension LEDs and the backlight, through `/dev/misc0`.
 *
 * Each call opens `/dev/misc0` read-write, sends one ioctl, the request that the function
 * names, and closes the descriptor again, also when the request fails. The words are
 * passed through unchanged; what their bits mean is the driver's. Nothing inside the
 * library calls these functions. A getter gives the word the driver reports, or 0 on
 * failure, which cannot be told from a word of 0 except by the log; a setter gives 0 on
 * success and -1 on failure.
 * @thread Any: the functions keep no state.
 * @logs At error level: "open misc ioctl device failed." when the device cannot be
 * opened, "IOCTL NAME failed." when the request fails, NAME being the function's request
 * (`MISC_IOCG_LED`, `MISC_IOCS_LED`, `MISC_IOCG_BKLIGHT`, `MISC_IOCS_BKLIGHT` or
 * `MISC_IOCS_EXT_LED`).
 * @waits No.
 *
 * @defgroup probe Hardware variant probe
 * @brief The first line of `/proc/misc/hwver` decides whether the board is the G-type
 * variant; lcd_init() stores the answer in #g_is_Gtype_tavlo.
 *
 * @thread The host's thread.
 * @logs Failures, at error level, with the messages the function lists.
 * @waits Not for the user; a call returns when its shell has ended.
 *
 * @defgroup bits Bit addressing
 * @brief Bits of any buffer, by number or by (x, y) in rows of 132 bits, and one pixel of
 * the panel's page layout.
 *
 * In a bitmap of 132-bit rows (the shadow bitmap, a full-screen picture), pixel (x, y) is
 * bit n = x + 132 y, in byte n / 8 at bit n % 8, bit 0 the least significant. x is not
 * held to the row: x = 132 is the first pixel of the next row.
 * @thread Any, on a buffer of the caller's; the library calls them from the host's thread.
 * @logs Nothing, but a read of a pixel outside its bitmap (GetBitHByte()).
 * @waits No.
 * @args The buffer is `data` (or `panel`), `length` bytes long. A bit outside the buffer, a
 * negative argument or a null buffer touches no memory: a write leaves it alone, a read
 * gives 0.
 *
 * @defgroup canvas Canvas
 * @brief The shadow bitmap that every drawing lands in, its start and end, and the
 * refresh that shows it on the panel.
 *
 * The shadow bitmap is 1056 bytes from the heap, in the layout of @ref bits, alive from
 * lcd_init() to lcd_denit(). Before and after, drawing changes nothing, reading gives 0
 * and a refresh converts nothing (the panel keeps its picture).
 * @thread The host's thread.
 * @logs Nothing.
 * @waits Not for the user.
 *
 * @defgroup primitives Drawing primitives and redraw region
 * @brief Lines, filled boxes, rectangle outlines and pictures, drawn opaquely into the
 * shadow bitmap, and the redraw region that the host may read.
 *
 * Nothing here touches the panel; it changes at the next lcd_refresh().
 * @thread The host's thread.
 * @logs Nothing.
 * @waits No.
 * @args Every x, y, width, height and colour argument is unsigned 16-bit: a wider value
 * keeps its low 16 bits. Points outside the shadow bitmap are dropped silently (a column
 * past 131 lands in the following row, as with lcd_draw_point()). A non-zero colour is
 * ink, 0 the background.
 *
 * @defgroup text Font and text
 * @brief The built-in 12-pixel proportional font, and text drawn into a box with
 * alignment, a cursor bar, an inverted glyph and horizontal scrolling.
 *
 * The two text routines draw into the shadow bitmap only, into the box whose top-left
 * corner is (x, y) and that is `width` x `height` pixels. A text is a string of 8-bit
 * character codes.
 * @thread The host's thread.
 * @logs Nothing.
 * @waits No.
 * @args A null attribute block or a null text draws nothing. Of the colour, bit 0 counts:
 * 1 ink, 0 background.
 *
 * @defgroup controls Controls
 * @brief One line of a screen: a label on the left and, for an edit or password line, a
 * value on the right.
 *
 * Drawing goes to the shadow bitmap only; the caller refreshes the panel afterwards. A host
 * may drive the dialog's controls (@ref gp_dlgdisplay) itself. A control's box is the one
 * whose top-left corner is (x, y) and that is `width` x `height` pixels.
 * @thread The host's thread.
 * @logs Nothing.
 * @waits No.
 * @args A null control does nothing. Of a colour, bit 0 counts.
 *
 * @defgroup multitap Multi-tap text entry
 * @brief Telephone-keypad typing into an edit or password line: each of the keys "0" to
 * "9", "*" and "#" carries a list of characters, and pressing it again while its
 * character is pending steps through the list.
 *
 * A key's character stays pending (pressing the key again cycles it) until the second
 * blink tick after the press, between about 0.5 and 1 s later, and is shown inverted until
 * the third; a different key, a cursor move, a deletion or a focus change ends both at
 * once.
 * @thread The host's thread.
 * @logs Nothing.
 * @waits No.
 * @args A null control does nothing; a function with a result then gives -1.
 *
 * @defgroup dialog Dialog
 * @brief The library's one full-screen form: twelve controls loaded from a template,
 * one of which may have the focus.
 *
 * @thread The host's thread.
 * @logs Nothing.
 * @waits Not for the user.
 * @args A null dialog does nothing.
 *
 * @defgroup keypad Keypad reader
 * @brief A background thread that keeps the code of the last key that went down, and
 * the poll that collects it.
 *
 * There is no queue: a newer key replaces one that no poll has collected yet.
 * @thread The polls on the host's thread; the reader on its own.
 * @logs What kpad_thread() and key_get_keypressed() list.
 * @waits A poll does not wait for a key; only the first of the process sleeps, 500 ms.
 *
 * @defgroup lifecycle Lifecycle, templates and the modal loop
 * @brief Start-up and tear-down, the screen template, and the loop that feeds keys and
 * blink ticks to the dialog until the user confirms or cancels.
 *
 * @thread The host's thread: tavlo_init() before any screen, tavlo_deinit() after the
 * last.
 * @logs Nothing.
 * @waits Not for the user.
 * @args A null template does nothing.
 *
 * @defgroup stock Stock screens
 * @brief The ready-made screens of the upgrade program, each built on its own stack from a
 * record that the host fills.
 *
 * Each screen replaces the one before and stays on the panel until the next.
 * @thread The host's thread.
 * @logs "Opened Dialog 0x%X." at debug level for each screen shown (open_dlg()).
 * @waits Not for the user; only the user and password form does.
 * @args A null record or text shows nothing: the panel keeps its picture.
 *
 * @defgroup facade CTavlo
 * @brief The upgrade program's screens in its own terms.
 *
 * Each method that takes a `char *` text has a twin that takes a `const char *` and is the
 * same: the text is only read.
 * @thread The host's thread: Init() before any screen, Deinit() after the last.
 * @logs Each screen "Opened Dialog 0x%X." at debug level. The status screens (the Show
 * methods but ShowInfo() and ShowVersion()) log before it, at debug level, "Do " and the
 * method's name. Init(), Deinit() and GetKeyPressed() log as the functions they call.
 * @waits Not for the user: a method returns once its screen is drawn, except
 * OpenUserSetting().
 */

/** @addtogroup constants
 * @{ */

/** @brief Marks the exports of the library; empty for a host. */
#if defined(TAVLO_BUILDING_LIBRARY)
#define TAVLO_API __attribute__((visibility("default")))
#else
#define TAVLO_API
#endif

/** @brief The library's version, as CTavlo::ShowVersion() logs it. */
#define TAVLO_VERSION "2.0.0.15"

/** @brief Width of the LCD in pixels. */
#define TAVLO_LCD_WIDTH 132
/** @brief Height of the LCD in pixels. */
#define TAVLO_LCD_HEIGHT 64
/** @brief Bytes of a 132 x 64 one-bit picture: the shadow bitmap, the panel buffer and a
 * full-screen picture. */
#define TAVLO_LCD_BYTES 1056
/** @brief Bytes of every text field of the records: at most 63 characters and the NUL. */
#define TAVLO_TEXT_SIZE 64
/** @brief Lines of a template, controls of the dialog. */
#define TAVLO_DLG_LINES 12

/** @brief Key codes that the dialog acts on: the keypad's input-event codes of keys going
 * down, low 8 bits. The digit keys "1" to "9" have the codes 1 to 9. */
enum {
    TAVLO_KEY_1 = 1,           /**< "1"; "2" to "9" follow as 2 to 9 */
    TAVLO_KEY_0 = 10,          /**< "0" */
    TAVLO_KEY_STAR = 11,       /**< "*" */
    TAVLO_KEY_HASH = 12,       /**< "#" */
    TAVLO_KEY_UP = 13,         /**< focus to the previous line */
    TAVLO_KEY_DOWN = 14,       /**< focus to the next line */
    TAVLO_KEY_LEFT = 15,       /**< cursor one character left */
    TAVLO_KEY_RIGHT = 16,      /**< cursor one character right */
    TAVLO_KEY_OK = 17,         /**< confirm */
    TAVLO_KEY_BACKSPACE = 18,  /**< delete the character before the cursor */
    TAVLO_KEY_CANCEL = 32,     /**< cancel */
    TAVLO_KEY_INPUT_MODE = 33, /**< next input mode: "ABC", "abc", "123", "1Ab" */
    TAVLO_KEY_DELETE = 34,     /**< delete the character before the cursor, as 18 does */
    TAVLO_KEY_CONFIRM = 35     /**< confirm, as 17 does */
};

/** @brief Line types of a template line (DisplayLine::type) and of a control
 * (Ctrl::type). Any other value draws like a label. */
enum {
    TAVLO_CTRL_LABEL = 0,   /**< the label only; the value is neither shown nor typed */
    TAVLO_CTRL_EDIT = 1,    /**< the label and a value the user can type */
    TAVLO_CTRL_PASSWORD = 2 /**< like an edit line, the value shown as "*" */
};

/** @brief What the font draws for the codes 160 to 255 (tavlo_set_charset()). */
enum {
    TAVLO_CHARSET_ASCII = 0, /**< the space, as a library without the call does */
    TAVLO_CHARSET_LATIN1 = 1 /**< the characters of ISO 8859-1 */
};

/** @brief Alignment of a line's texts (DisplayLine::align, Ctrl::align, TextAttr::align).
 * Any other value aligns left. */
enum {
    TAVLO_ALIGN_LEFT = 0,   /**< from two columns right of the box's left edge */
    TAVLO_ALIGN_CENTRE = 1, /**< centred in the box */
    TAVLO_ALIGN_RIGHT = 2   /**< against the box's right edge */
};

/** @brief The template line where the dialog writes the caption of a new input mode. */
enum {
    /** The input-mode key (#TAVLO_KEY_INPUT_MODE) overwrites the label of this line's
     * control, whatever the line holds, so a screen that offers editing keeps the line for
     * the caption and starts it with "abc", the caption of the mode every line starts in. */
    TAVLO_MODE_CAPTION_LINE = 9
};

/** @brief Results of the dialog's key handler (Dlg::handle_key) and of a waiting screen. */
enum {
    TAVLO_RESULT_NONE = -1,     /**< no dialog, or no line has the focus: nothing done */
    TAVLO_RESULT_STAYS = 0,     /**< handled or ignored; the screen stays (a waiting call
                                     that no key can end also returns 0) */
    TAVLO_RESULT_CONFIRMED = 1, /**< confirmed: the values are written back */
    TAVLO_RESULT_CANCELLED = 2  /**< cancelled: nothing is written back */
};

/** @} */

/** @addtogroup text
 * @{ */

/** @brief Header of the font blob; every field is stored big-endian.
 *
 * The record describes the built-in font's layout; no function takes one from the host.
 * font_get_data() reads `first_code`, `record_size` and `first_offset`; the other fields
 * are never read. */
typedef struct FontHeader {
    uint16_t signature;    /**< bytes 0xE0 0xE1; never read */
    uint16_t blob_size;    /**< 14 + 256 * 28, the length of the blob; never read */
    uint16_t tag;          /**< bytes 0xA2 0x20; never read */
    uint16_t first_code;   /**< 0: the character code of record 0 */
    uint16_t last_code;    /**< 255; never read (the lookup stops at 128) */
    uint16_t record_size;  /**< 28: bytes of a Glyph */
    uint16_t first_offset; /**< 14: offset of record 0 from the start of the blob */
} FontHeader;

/** @brief One glyph of the built-in font, as font_get_data() returns it (read-only). */
typedef struct Glyph {
    uint8_t width;    /**< advance and bitmap width in pixels, the gap to the next
                           character included */
    uint8_t height;   /**< bitmap height in pixels: 12 */
    uint8_t bits[26]; /**< pixel (c, r) is bit c + r * width, least significant first;
                           a set bit is ink */
} Glyph;

/** @brief The attribute block of lcd_draw_text() and lcd_show_text().
 *
 * The caller owns it. The routines read `align`, `cursor_index`, `cursor_visible` and
 * `invert_last`; lcd_show_text() writes `cursor_index`. `reserved`, `option` and
 * `reverse` are kept for the layout only: ctrl_show() fills them, nothing reads them
 * (reverse video comes from the colours the caller passes). */
typedef struct TextAttr {
    uint8_t reserved;       /**< 0; never read */
    uint8_t option;         /**< copy of Ctrl::text_option; never read */
    uint8_t reverse;        /**< copy of Ctrl::reverse; never read */
    uint8_t align;          /**< a TAVLO_ALIGN_ value; any other aligns left */
    uint8_t cursor_index;   /**< characters in front of the cursor; 255: no cursor.
                                 lcd_show_text() lowers it by the characters it scrolls
                                 out, and to the text's length when it is past the end */
    uint8_t cursor_visible; /**< non-zero: draw the cursor bar */
    uint8_t invert_last;    /**< non-zero: invert the glyph in front of the cursor */
} TextAttr;

/** @} */

/** @addtogroup controls
 * @{ */

/** @brief One line of the dialog: a label on the left, a value on the right.
 *
 * The library reads and writes every field but these, which it only stores and keeps for
 * the layout: `extra`, `text_option`, `spare1`, `round_a`, `round_b` and `spare2`.
 * `fgcolor` and `value_y` are read but set only by ctrl_init(). A host that fills a
 * control itself keeps `value_width` at most `width`, and `cursor_index` at most the
 * value's length: a larger one is taken as the length by typing, deleting and drawing,
 * and ctrl_move_left() steps back from it one at a time. */
typedef struct Ctrl {
    uint16_t x;                  /**< left edge of the box */
    uint16_t y;                  /**< top edge of the box */
    uint16_t width;              /**< width of the box; 0: never drawn */
    uint16_t height;             /**< height of the box; 0: never drawn */
    uint16_t value_width;        /**< width of the value area at the right end of the box;
                                      the label has the rest */
    uint8_t type;                /**< a TAVLO_CTRL_ value; any other draws like a label */
    uint8_t extra;               /**< stored by ctrl_init(); never read */
    uint8_t dirty;               /**< must be redrawn; set by every change, cleared by
                                      ctrl_show() */
    uint8_t hidden;              /**< non-zero: the box and its frame only, no texts */
    uint8_t text_option;         /**< copied into TextAttr::option; never read */
    uint8_t spare1;              /**< never read */
    uint8_t focused;             /**< has the dialog's focus; framed */
    uint8_t round_a;             /**< stored by ctrl_set_roundrect(); never read */
    uint8_t round_b;             /**< stored by ctrl_set_roundrect(); never read */
    uint16_t font_size;          /**< 12; its low byte goes to the text routines */
    uint16_t bkcolor;            /**< paper colour (bit 0) */
    uint16_t fgcolor;            /**< ink colour of the texts and the frame (bit 0); 1 */
    uint8_t value_y;             /**< the value is drawn this many rows below y; 0 */
    uint8_t spare2;              /**< never read or written */
    uint8_t align;               /**< a TAVLO_ALIGN_ value, for both texts */
    uint8_t reverse;             /**< non-zero: ink and paper swapped */
    uint8_t frame;               /**< non-zero: framed also without the focus */
    uint8_t cursor_index;        /**< value characters in front of the cursor */
    uint8_t cursor_visible;      /**< the cursor bar is shown; the blink tick toggles it */
    uint8_t input_mode;          /**< 0 "ABC", 1 "abc", 2 "123", 3 "1Ab" */
    uint8_t blink_count;         /**< blink ticks since the last key, 0 to 2; below 2 the
                                      same key cycles and a password line shows the
                                      character in front of the cursor in clear */
    uint8_t last_key;            /**< key character of the last multi-tap entry */
    uint8_t tap_index;           /**< position of the pending character in its key's list */
    uint8_t tap_pending;         /**< a character is pending: the one in front of the cursor
                                      is drawn inverted */
    char label[TAVLO_TEXT_SIZE]; /**< label text */
    char value[TAVLO_TEXT_SIZE]; /**< value text; a password line holds it in clear */
} Ctrl;

/** @} */

/** @addtogroup lifecycle
 * @{ */

/** @brief One line of a screen template.
 *
 * The dialog reads every field when it loads the template, except `font_size` (every line
 * is drawn in the built-in font); on a confirmation it writes `value`, and nothing else.
 * The five numbers reach the control as their low 16 bits. */
typedef struct DisplayLine {
    int32_t x;                   /**< left edge of the line's box */
    int32_t y;                   /**< top edge of the box */
    int32_t width;               /**< width of the box; 0 keeps the line blank */
    int32_t height;              /**< height of the box; 0 keeps the line blank */
    int32_t value_width;         /**< width of the value area at the right end of the box */
    uint8_t align;               /**< a TAVLO_ALIGN_ value */
    uint8_t font_size;           /**< 12 after tavlo_displayline_init(); never read */
    uint8_t frame;               /**< non-zero: framed also without the focus (the focused line
                                      always is) */
    uint8_t reverse;             /**< non-zero: reverse video, light text on a dark box */
    uint8_t type;                /**< a TAVLO_CTRL_ value */
    char label[TAVLO_TEXT_SIZE]; /**< label text */
    char value[TAVLO_TEXT_SIZE]; /**< the initial value; after a confirmation, what the user
                                      left in the line (a password in clear) */
} DisplayLine;

/** @brief A screen template: what the host fills and hands to tavlo_open_display_info().
 *
 * Start from tavlo_displayline_init() and fill in only what the screen needs. The dialog
 * reads the whole record when it loads it and writes only the lines' `value` fields, on a
 * confirmation. The template belongs to the caller and must stay valid while its screen
 * takes keys; a picture as background must stay valid while the call that shows it runs.
 *
 * Out-of-range values do no harm: a focus above 11 means none, a focus range reaching
 * past line 11 ends there, and a `first_focus` above `last_focus` keeps the focus where it
 * is. */
typedef struct DisplayInfo {
    uint8_t focus;        /**< the line that has the focus at first; 255 (or any value
                               above 11): none, the screen only shows */
    uint8_t first_focus;  /**< the first line that the focus keys reach */
    uint8_t last_focus;   /**< the last line that the focus keys reach */
    uintptr_t background; /**< 0: cleared; 1: filled with ink; otherwise the address of a
                               132 x 64 picture of #TAVLO_LCD_BYTES bytes, row-major, pixel
                               (x, y) at bit x + 132 y, least significant bit first */
    DisplayLine lines[TAVLO_DLG_LINES]; /**< the twelve lines, drawn in this order */
} DisplayInfo;

/** @} */

/** @addtogroup dialog
 * @{ */

typedef struct Dlg Dlg;

/** @brief The twelve-line dialog with its five function slots.
 *
 * dlg_init() fills the slots with the library's own functions; open_dlg() calls `load`
 * and `show` through them, the modal loop `handle_key` and `blink`. The library reads
 * every field; it writes `dirty`, `count`, the focus fields, `background`, `ctrls` and
 * `display_info`. The geometry stays 132 x 64 at (0, 0) unless the host changes it. */
struct Dlg {
    /** @brief Loads a template into the controls (see open_dlg()). */
    void (*load)(Dlg *dlg, DisplayInfo *info);
    /** @brief Draws the dialog; the same as dlg_show(). */
    void (*show)(Dlg *dlg, uint8_t force);
    /** @brief Handles one key code: a TAVLO_RESULT_ value.
     *
     * Digits, "*" and "#" type into the focused line (ctrl_add_char()), the focus keys
     * move the focus and carry the input mode over, left and right move the cursor,
     * #TAVLO_KEY_BACKSPACE and #TAVLO_KEY_DELETE delete the character before the cursor,
     * #TAVLO_KEY_INPUT_MODE switches the focused line's mode and writes its caption into
     * line #TAVLO_MODE_CAPTION_LINE. Each of these redraws the dialog and gives 0, as any
     * other code does. #TAVLO_KEY_OK and #TAVLO_KEY_CONFIRM copy every control's value
     * into the loaded template and give 1 (1 without writing when no template is
     * loaded); #TAVLO_KEY_CANCEL gives 2; neither redraws. Without a focused line every
     * code gives -1 and nothing happens. */
    int32_t (*handle_key)(Dlg *dlg, uint8_t key);
    /** @brief Does nothing; nothing in the library calls it. */
    void (*reserved)(Dlg *dlg, uint8_t value);
    /** @brief One cursor blink tick: the focused line's cursor toggles, its pending
     * character ages (ctrl_show_cursor()), and the dialog is redrawn. Nothing without a
     * focused line. */
    void (*blink)(Dlg *dlg);
    uint16_t x;                  /**< left edge: 0 */
    uint16_t y;                  /**< top edge: 0 */
    uint16_t width;              /**< 132 */
    uint16_t height;             /**< 64 */
    uint8_t id;                  /**< the number open_dlg() logs: 0 */
    uint8_t dirty;               /**< the next dlg_show() repaints everything; 1 at first */
    uint8_t count;               /**< controls drawn: 0 at first, 12 after a load; a larger
                                      value counts as 12 */
    uint8_t focus;               /**< the focused control; above 11: none */
    uint8_t first_focus;         /**< the first control the focus keys reach */
    uint8_t last_focus;          /**< the last control the focus keys reach */
    uintptr_t background;        /**< the loaded template's background */
    Ctrl ctrls[TAVLO_DLG_LINES]; /**< control i shows line i of the template */
    DisplayInfo *display_info;   /**< the template loaded last, where a confirmation
                                      writes; null when none (the stock screens clear it
                                      when they return) */
};

/** @} */

/** @addtogroup stock
 * @{ */

/** @brief The record of the user and password form, tavlo_open_user_setting().
 *
 * The library reads `title`, `user_label` and `password_label`, writes `user`, `password`
 * and `result`, and never touches `spare`. */
typedef struct UserSetting {
    char title[TAVLO_TEXT_SIZE];          /**< in: the title line */
    char user_label[TAVLO_TEXT_SIZE];     /**< in: the label of the user line */
    char password_label[TAVLO_TEXT_SIZE]; /**< in: the label of the password line */
    char user[TAVLO_TEXT_SIZE];           /**< out: the text left in the user line */
    char password[TAVLO_TEXT_SIZE];       /**< out: the text left in the password line,
                                               in clear */
    int32_t spare;                        /**< neither read nor written */
    int32_t result;                       /**< out: 1 confirmed, 2 cancelled, 0 when no
                                               key could end the form */
} UserSetting;

/** @brief The record of the status screen, tavlo_open_update_info(); read only. */
typedef struct UpdateInfo {
    char text[9][TAVLO_TEXT_SIZE]; /**< 0 the title, 1 to 4 the text lines from the top,
                                        5 to 8 the soft keys from left to right (empty: no
                                        key) */
} UpdateInfo;

/** @} */

#ifdef __cplusplus
extern "C" {
#endif

/** @addtogroup framebuffer
 * @{ */

/**
 * @brief Opens `/dev/fb0` and maps all of its memory into the process.
 *
 * The device is opened read-write with synchronous writes (`O_RDWR | O_DSYNC`) and
 * close-on-exec; its fixed and variable screen information are read, and `smem_len` bytes
 * are mapped shared. The descriptor stays open while the mapping lasts. When the device
 * is mapped already, nothing is opened and `mapping` is left alone. A step that fails
 * closes the descriptor again, so that a later call tries the whole sequence anew.
 *
 * @param mapping Receives the mapping's address; may be null.
 * @return 0 when the device is mapped (also when it was already), -1 when a step failed.
 * @logs "Error opening /dev/fb0\n", "error: ioctl(FBIOGET_FSCREENINFO) failed\n",
 * "error: ioctl(FBIOGET_VSCREENINFO) failed\n" or "error: unable to mmap framebuffer\n".
 */
TAVLO_API int devctrl_open_lcd(uint8_t **mapping);

/**
 * @brief Unmaps the framebuffer and closes its descriptor; nothing when it is not mapped.
 * The descriptor is closed only while `fstat` still shows the file it was opened on: a
 * host that closed every descriptor (`close_range`) may have given its number to a file
 * of its own, which stays open.
 *
 * Screens drawn afterwards convert nothing into the panel buffer (the refresh request is
 * still made); the next lcd_init() (tavlo_init()) maps the device again.
 */
TAVLO_API void devctrl_close_lcd(void);

/**
 * @brief Asks the panel driver to show the framebuffer by writing "1" (one byte, no
 * newline) to `/proc/glcd/refresh`, opened and closed for the request.
 *
 * @return 0 on success; -1 when the file cannot be opened or the write takes less than
 * the byte.
 * @logs "open glcd refresh procfs device failed." or "WRITE GLCD_REFRESH_DEV failed.".
 */
TAVLO_API int devctrl_refresh_lcd(void);

/**
 * @brief Asks the panel driver to show the framebuffer through the shell:
 * `system("echo \"1\" >/proc/glcd/refresh")`. This is the refresh the library makes after
 * every conversion.
 *
 * Of what `system` gives, only this is looked at: -1 with any `errno` but ECHILD (no
 * process could start) and the status 127 (no shell could run) make the library write
 * "1\n" to the refresh file itself. Every other status, the command's own failure
 * included, counts as done, and so does -1 with ECHILD: the shell ran, but the host
 * ignores SIGCHLD or reaps its children itself. A library built with
 * `-DTAVLO_REFRESH=write` always refreshes by that write and starts no shell.
 *
 * @logs The fall-back to the direct write, once, at error level; nothing else.
 * @waits Not for the user; it returns when the shell has ended.
 */
TAVLO_API void devctrl_refresh_lcd_K44(void);

/**
 * @brief Writes `count` bytes from `data` to the start of the framebuffer through a
 * descriptor of its own (`/dev/fb0` opened read-write), past the mapping.
 *
 * A `count` of 0 makes a zero-length write, and `data` may then be null.
 *
 * @return 0 when all bytes were written; -1 when the device cannot be opened, `count` is
 * negative, `data` is null, or the write takes less than `count` bytes.
 * @logs "open /dev/fb0 failed." or "write /dev/fb0 failed.".
 */
TAVLO_API int devctrl_flush_fbdata(const uint8_t *data, int count);

/** @} */

/** @addtogroup leds
 * @{ */

/** @brief Reads the LED word (`MISC_IOCG_LED`, 0x80044D08). */
TAVLO_API int devctrl_get_led(void);

/** @brief Sets the LED word (`MISC_IOCS_LED`, 0x40044D07; the word itself is the
 * argument). */
TAVLO_API int devctrl_set_led(int word);

/**
 * @brief Sets the LED word from one 2-bit state per LED (`MISC_IOCS_LED`).
 *
 * LED i (0 to 4) has its state in bits 2 (i % 4) and 2 (i % 4) + 1 of byte i / 4; state 1
 * is on, the others off. Bit i of the word sent is 1 when LED i is on. LED 0 knows only
 * on and off: bit 1 of `states[0]` is cleared in the caller's array first (so its state 3
 * turns it on), also when the request then fails.
 *
 * @param states At least two bytes; the first is changed as said. Null: -1, nothing sent.
 */
TAVLO_API int devctrl_set_led_ex(uint8_t *states);

/** @brief Reads the backlight word (`MISC_IOCG_BKLIGHT`, 0x80044D0A). */
TAVLO_API int devctrl_get_bklight(void);

/** @brief Sets the backlight word (`MISC_IOCS_BKLIGHT`, 0x40044D09). */
TAVLO_API int devctrl_set_bklight(int word);

/** @brief Sets the extension-LED word (`MISC_IOCS_EXT_LED`, 0x40044D11). */
TAVLO_API int devctrl_set_ext_led(int word);

/** @} */

/** @addtogroup probe
 * @{ */

/**
 * @brief Runs the shell command `command` through `popen` and gives the first line of its
 * output, without its newline; the rest of the output is discarded.
 *
 * @param line Receives the line, at most `size` - 1 characters and a NUL (`size` is its
 * size in bytes).
 * @return 0 when a line was read (an empty one included); -1 when the shell cannot be
 * started, the command writes nothing, or `command` or `line` is null.
 * @logs "fopen %s failed." or "fgets %s failed." with the command.
 */
TAVLO_API int GetCmdResult(const char *command, char *line, int size);

/**
 * @brief Tells whether the board is the G-type variant, from the first line of
 * `cat /proc/misc/hwver ` read as eight dot-separated numbers.
 *
 * It is if the eighth number is odd, or if the first is 59 and the low four bits of the
 * fourth are 1. Missing numbers, and numbers that do not fit 32 bits, count as 0.
 *
 * @return 1 for the G-type variant; 0 otherwise, and when the line cannot be read.
 * @logs GetCmdResult()'s messages; "lcdGetGtype  failed." for an empty line.
 */
TAVLO_API int lcdGetGtype(void);

/**
 * @brief The probe's answer, 0 or 1, stored by every lcd_init() (tavlo_init()) that
 * mapped the framebuffer; 0 before. Nothing in the library reads it.
 */
TAVLO_API extern uint8_t g_is_Gtype_tavlo;

/** @} */

/** @addtogroup bits
 * @{ */

/**
 * @brief Reads bit `bit` of a buffer (byte bit / 8, bit bit % 8).
 * @return 0 or 1.
 */
TAVLO_API int test_bit(int bit, const uint8_t *data, int length);

/** @brief Sets pixel (x, y) of a bitmap of 132-bit rows. */
TAVLO_API void SetBitHByte(int x, int y, uint8_t *data, int length);

/** @brief Clears pixel (x, y) of a bitmap of 132-bit rows. */
TAVLO_API void ClearBitHByte(int x, int y, uint8_t *data, int length);

/**
 * @brief Reads pixel (x, y) of a bitmap of 132-bit rows.
 * @return 0 or 1.
 * @logs For a pixel outside the bitmap, a negative coordinate included:
 * "%s failed: byte_offset = %d, size = %d" with "GetBitHByte", the byte number and the
 * length, at error level. A null bitmap gives 0 without a message.
 */
TAVLO_API int GetBitHByte(int x, int y, const uint8_t *data, int length);

/** @brief The same as SetBitHByte(). */
TAVLO_API void SetBit(int x, int y, uint8_t *data, int length);

/** @brief The same as ClearBitHByte(). */
TAVLO_API void ClearBit(int x, int y, uint8_t *data, int length);

/**
 * @brief The same as GetBitHByte().
 * @logs As GetBitHByte(), with "GetBitHByte".
 */
TAVLO_API int GetBit(int x, int y, const uint8_t *data, int length);

/**
 * @brief Sets pixel (x, y) in the panel's page layout.
 *
 * The panel buffer is 8 pages of 132 bytes, turned by 180 degrees: pixel (x, y) is bit
 * (63 - y) % 8 of byte ((63 - y) / 8) * 132 + 131 - x. It only ever sets bits. An x
 * outside 0 to 131 or a y outside 0 to 63 is ignored, and so is a byte past `length`.
 */
TAVLO_API void SetPixel(int x, int y, uint8_t *panel, int length);

/** @} */

/** @addtogroup canvas
 * @{ */

/**
 * @brief Starts the graphics: maps the framebuffer (devctrl_open_lcd()), runs the probe
 * into #g_is_Gtype_tavlo, and takes the 1056-byte shadow bitmap from the heap (not
 * cleared). Called by tavlo_init().
 *
 * Called again while running, it keeps the bitmap it has; after lcd_denit() it takes a
 * new one. A framebuffer mapped already (by the host, say) is drawn through as it is.
 *
 * @return 0 on success; -1 when the framebuffer cannot be mapped (no probe, no bitmap) or
 * the bitmap cannot be allocated.
 * @logs devctrl_open_lcd()'s and the probe's messages; "Unable to mmap framebuffer\n" at
 * error level when the mapping failed.
 */
TAVLO_API int lcd_init(void);

/**
 * @brief Frees the shadow bitmap; nothing when there is none. The mapping stays, and the
 * panel keeps its last picture. Called by tavlo_deinit().
 */
TAVLO_API void lcd_denit(void);

/**
 * @brief Sets (colour non-zero) or clears (colour 0) one pixel of the shadow bitmap.
 *
 * Past column 131 the pixel lands in a following row; a pixel past the bitmap is ignored.
 */
TAVLO_API void lcd_draw_point(uint16_t x, uint16_t y, uint16_t color);

/**
 * @brief Reads one pixel of the shadow bitmap.
 * @return 0 or 1; 0 outside the bitmap and while there is none.
 * @logs For a pixel outside the bitmap, GetBitHByte()'s message.
 */
TAVLO_API int lcd_get_point_color(uint16_t x, uint16_t y);

/**
 * @brief Converts a whole shadow bitmap into the panel's page layout (see SetPixel()).
 *
 * Each of the 1056 panel bytes is computed from the shadow bitmap and stored: the result
 * is that of clearing the panel buffer and setting each ink pixel. Bytes past the first
 * 1056 are never touched.
 *
 * @param panel The panel buffer, at least 1056 bytes; null: nothing happens.
 * @param shadow The shadow bitmap, 1056 bytes; null: nothing happens.
 */
TAVLO_API void lcd_copy_framebuffer(uint8_t *panel, const uint8_t *shadow);

/**
 * @brief Shows the shadow bitmap: converts it into the panel buffer, then asks the panel
 * driver to refresh (lcd_devctrl_refresh()).
 *
 * The conversion is skipped, and the request still made, when there is no bitmap, when
 * the framebuffer is no longer mapped where lcd_init() found it, or when its memory is
 * smaller than the 1056 bytes of a panel buffer.
 */
TAVLO_API void lcd_refresh(void);

/** @brief The refresh request of lcd_refresh(): devctrl_refresh_lcd_K44(). */
TAVLO_API void lcd_devctrl_refresh(void);

/** @} */

/** @addtogroup primitives
 * @{ */

/**
 * @brief Fills the box spanned by the points (x1, y1) and (x2, y2), corners included: a
 * line when they share x or y, one pixel when they are the same, the whole box otherwise
 * (never a slanted line).
 */
TAVLO_API void lcd_draw_line(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, uint16_t color);

/**
 * @brief Fills a box of width x height pixels whose top-left pixel is (x, y); a width or
 * height of 0 draws nothing.
 */
TAVLO_API void lcd_fill_color(uint16_t x, uint16_t y, uint16_t width, uint16_t height,
                              uint16_t color);

/**
 * @brief Draws the one-pixel outline of the rectangle with the opposite corners (x1, y1)
 * and (x2, y2), corners included, in either order.
 */
TAVLO_API void lcd_draw_rect(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, uint16_t color);

/**
 * @brief Draws nothing, whatever its arguments: the panel has no rounded frames. Kept for
 * hosts that call it.
 * @thread Any.
 */
TAVLO_API void lcd_draw_roundrect(uint16_t a, uint16_t b, uint16_t c, uint16_t d);

/**
 * @brief Draws nothing, whatever its arguments: the panel has no rounded frames. Kept for
 * hosts that call it.
 * @thread Any.
 */
TAVLO_API void lcd_fill_roundrect(uint16_t a, uint16_t b, uint16_t c, uint16_t d);

/**
 * @brief Copies a picture of width x height pixels opaquely, its top-left pixel at (x, y).
 *
 * Picture pixel (c, r) is bit r * width + c, least significant bit first; rows are not
 * padded. A 132 x 64 picture has the shadow bitmap's layout. Bits the picture lacks (past
 * `length` bytes, or all of them for a null picture) read as 0 and clear their pixels.
 */
TAVLO_API void lcd_draw_icon(uint16_t x, uint16_t y, uint16_t width, uint16_t height,
                             const uint8_t *picture, int length);

/**
 * @brief Widens the redraw region to take in the box from (x1, y1), its top-left pixel, to
 * (x2, y2), its bottom-right one.
 *
 * The region is the bounding box of what was repainted, for the host; nothing in the
 * library reads it. It is the whole screen at load. A box with x1 > x2 or y1 > y2 leaves
 * it as it is; the values are not held to the screen.
 */
TAVLO_API void lcd_set_redraw(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2);

/**
 * @brief Reports the redraw region, its smallest and largest x and y, and resets it to
 * (0, 0)-(0, 0).
 *
 * Since the minima start again at 0, every report after the first has its top-left corner
 * at (0, 0); the maxima are the largest corners passed since the previous report. If any
 * pointer is null, nothing is reported or reset.
 */
TAVLO_API void lcd_get_redraw(uint16_t *min_x, uint16_t *min_y, uint16_t *max_x, uint16_t *max_y);

/** @} */

/** @addtogroup text
 * @{ */

/**
 * @brief The glyph record to draw for a character code.
 *
 * Codes 0 to 128 have their records (0 to 8, 11, 12, 14 to 27 and 128 a box, 32 to 126
 * the printable ASCII characters); after tavlo_set_charset() with #TAVLO_CHARSET_LATIN1,
 * so have 160 to 255 (the ISO 8859-1 characters, 160 the no-break space); any other code
 * gives the space. There is one font: `size` is ignored.
 *
 * @return The glyph; never null.
 * @thread Any.
 */
TAVLO_API const Glyph *font_get_data(int code, int size);

/**
 * @brief Chooses what the font draws for the codes 160 to 255: the space (the default) or
 * the ISO 8859-1 characters, accented letters and symbols in the style of the ASCII ones.
 *
 * Translated texts then reach the screens as Latin-1 bytes: "Grüße" is the bytes 'G',
 * 'r', 0xFC, 0xDF, 'e'. Nothing else changes; without the call every text draws as it
 * always has. The choice holds for the process until the next call and is read by every
 * later drawing; what is already on the panel stays until it is redrawn.
 *
 * @param charset #TAVLO_CHARSET_ASCII or #TAVLO_CHARSET_LATIN1.
 * @return 0; -1 for any other value, and nothing changes.
 */
TAVLO_API int tavlo_set_charset(int charset);

/**
 * @brief Draws a text into a box of the shadow bitmap, with its alignment, an optional
 * cursor bar and an optional inverted glyph in front of the cursor.
 *
 * Only the glyphs' ink is drawn; the caller clears the box first. Left-aligned text
 * starts at x + 2; text at least as wide as the box is drawn as if left-aligned. Columns
 * up to and including x + width are drawn; of the rows, at most height + 2. The cursor bar
 * is a line from (bar, y) to (bar, y + height - 1) on the first column of the character
 * at the cursor; the inverted glyph has its rows 1 to size - 2 turned into their opposite.
 *
 * @param attr The attributes (TextAttr); only read.
 * @param size Font size: only the height of the inverted glyph (12 for the font).
 */
TAVLO_API void lcd_draw_text(TextAttr *attr, uint16_t x, uint16_t y, uint16_t width,
                             uint16_t height, const char *text, uint8_t size, uint16_t color);

/**
 * @brief Draws a text as lcd_draw_text() does, after scrolling it so that the cursor
 * stays in the box.
 *
 * Characters are dropped from the front until those in front of the cursor and the one
 * at it (at the end of the text, a 7-pixel allowance) fit into the width; the character
 * at the cursor is never dropped. `attr->cursor_index` is lowered by the characters
 * dropped, and a cursor past the text's end is first taken as its end. With no cursor
 * (255) nothing is dropped.
 *
 * @param attr The attributes; `cursor_index` is written.
 */
TAVLO_API void lcd_show_text(TextAttr *attr, uint16_t x, uint16_t y, uint16_t width,
                             uint16_t height, const char *text, uint8_t size, uint16_t color);

/** @} */

/** @addtogroup controls
 * @{ */

/**
 * @brief Initialises a control: every byte 0, then the arguments, `fgcolor` 1,
 * `font_size` 12, `input_mode` 1 ("abc") and `dirty`. An edit or password line gets its
 * cursor after the value's last character, visible.
 * @param type A TAVLO_CTRL_ value.
 * @param value_width Width of the value area, at most `width`.
 * @param extra Stored in Ctrl::extra; never read.
 * @param label The label, cut to 63 characters; null: empty.
 * @param value The value, cut to 63 characters; null: empty.
 */
TAVLO_API void ctrl_init(Ctrl *ctrl, uint8_t type, uint16_t x, uint16_t y, uint16_t width,
                         uint16_t height, uint16_t value_width, uint8_t extra, const char *label,
                         const char *value);

/**
 * @brief Draws a control into the shadow bitmap when it is dirty or `force` is non-zero,
 * and clears `dirty`; a control of zero width or height is never drawn (and stays dirty).
 *
 * The box is filled with the paper colour, framed in ink when it has the focus or
 * `frame` is set (the frame is cut at the screen's right and bottom edges), and, unless
 * it is hidden, the label is drawn in the left width - value_width pixels and the value
 * in the value area, scrolled so that the cursor stays in view. A password line shows
 * "*" for each character, except the character in front of the cursor while
 * `blink_count` is below 2 (it is the one just typed), which shows in clear; a pending
 * character is drawn inverted. The box is added to the redraw region.
 */
TAVLO_API void ctrl_show(Ctrl *ctrl, uint8_t force);

/** @brief Moves and resizes a control's box (`value_width` stays) and marks it dirty. */
TAVLO_API void ctrl_set_pos(Ctrl *ctrl, uint16_t x, uint16_t y, uint16_t width, uint16_t height);

/** @brief Sets a control's alignment, a TAVLO_ALIGN_ value, and marks it dirty. */
TAVLO_API void ctrl_set_align(Ctrl *ctrl, uint8_t align);

/**
 * @brief Sets (`reverse` non-zero) or clears a control's reverse video, light text on a
 * dark box, and marks it dirty.
 */
TAVLO_API void ctrl_set_reverse(Ctrl *ctrl, uint8_t reverse);

/** @brief Sets a control's paper colour and marks it dirty. */
TAVLO_API void ctrl_set_bkcolor(Ctrl *ctrl, uint16_t color);

/**
 * @brief Hides (`hidden` non-zero) or shows a control's texts (a hidden control draws its
 * box and frame only) and marks it dirty.
 */
TAVLO_API void ctrl_set_hide(Ctrl *ctrl, uint8_t hidden);

/**
 * @brief Stores `a` in Ctrl::round_a and `b` in Ctrl::round_b and marks the control
 * dirty; nothing draws a rounded frame.
 */
TAVLO_API void ctrl_set_roundrect(Ctrl *ctrl, uint8_t a, uint8_t b);

/**
 * @brief One blink tick of a control: the cursor is shown (`visible` non-zero) or
 * hidden, and the pending character ages (`blink_count` rises to at most 2; a tick that
 * finds it at 2 ends the inverted highlight). Marks the control dirty.
 */
TAVLO_API void ctrl_show_cursor(Ctrl *ctrl, uint8_t visible);

/** @} */

/** @addtogroup multitap
 * @{ */

/** @brief The captions of the four input modes: "ABC", "abc", "123", "1Ab" (read only). */
TAVLO_API extern const char g_input_text[4][5];

/**
 * @brief The characters of each key in each input mode (read only): entry [mode][key],
 * the keys "0" to "9" as 0 to 9, "*" as 10 and "#" as 11, each a NUL-terminated list.
 *
 * Mode 0 capitals, mode 1 small letters ("2" is "abc", "0" a space then "0"), mode 2 the
 * digits ("*" is "*.:@-/"), mode 3 the digit first, then small, then capital letters
 * ("2" is "2abcABC", "0" is "0" then a space). "1" and "#" carry only themselves; "*"
 * carries 25 symbols in modes 0, 1 and 3.
 */
TAVLO_API extern const char g_input_char_list[4][12][30];

/**
 * @brief The caption of an input mode.
 * @param mode 0 to 3; any other gives the caption of mode 1.
 * @return An entry of #g_input_text.
 * @thread Any.
 */
TAVLO_API const char *ctrl_get_input_text(uint8_t mode);

/**
 * @brief Steps a control to the next input mode: "abc", "123", "1Ab", "ABC", "abc" and so
 * on. A pending character stays pending.
 */
TAVLO_API void ctrl_switch_input(Ctrl *ctrl);

/**
 * @brief Types one key into an edit or password line.
 *
 * The same key again while its character is pending (within two blink ticks) replaces
 * that character with the next one of its list, wrapping round; any other key inserts the
 * first character of its list at the cursor. A key whose list holds one character leaves
 * nothing pending. A value of 63 characters takes no new character, but the replacing
 * still works on it: pressing the pending character's key again (`last_key` equal to the
 * key, `blink_count` below 2, a list of more than one character) removes the character in
 * front of the cursor and inserts the next one of the list in its place.
 *
 * @param key The key character: "0" to "9", "*" or "#".
 * @return 0 when the key was taken; -1 for a null control, a line that is neither an edit
 * nor a password line, another character, or a key that would add a character to a value
 * of 63 characters (the control is then left exactly as it was).
 */
TAVLO_API int ctrl_add_char(Ctrl *ctrl, char key);

/**
 * @brief Deletes the character in front of the cursor (backspace) and ends a pending
 * character. Works on any line type.
 * @return 0 when a character was deleted; -1 when the cursor is at the start (nothing
 * changes) or the control is null.
 */
TAVLO_API int ctrl_del_char(Ctrl *ctrl);

/**
 * @brief Moves the cursor one character left, if it can, and ends a pending character in
 * any case.
 *
 * It steps `cursor_index` back by one whatever the value's length: an index that a host
 * left past the end is not brought to the length first, so it stays past the end (and
 * typing, deleting and drawing take it as the end) until enough moves have brought it
 * back.
 */
TAVLO_API void ctrl_move_left(Ctrl *ctrl);

/**
 * @brief Moves the cursor one character right, if it can, and ends a pending character in
 * any case.
 */
TAVLO_API void ctrl_move_right(Ctrl *ctrl);

/** @} */

/** @addtogroup dialog
 * @{ */

/**
 * @brief Creates a dialog from the heap, zeroed, with the library's slots, the geometry
 * 132 x 64 at (0, 0) and `dirty` set. Nothing frees it. tavlo_init() makes the library's
 * own (#gp_dlgdisplay).
 * @return The dialog; null when the memory cannot be allocated.
 */
TAVLO_API Dlg *dlg_init(void);

/**
 * @brief Opens a dialog with a template: loads it (the `load` slot) and draws the whole
 * screen (the `show` slot, forced).
 *
 * Loading makes every control anew from its line (as a label, then given the line's
 * type, alignment, reverse video and frame), focuses the template's `focus` line, and keeps
 * the template's address for the write-back of a confirmation. Edit lines open with their
 * cursor at the start, hidden until the first blink tick, in the mode "abc".
 *
 * @param info The template; null: nothing is loaded and the dialog is drawn as it was.
 * @logs "Opened Dialog 0x%X." with the dialog's `id` at debug level.
 */
TAVLO_API void open_dlg(Dlg *dlg, DisplayInfo *info);

/**
 * @brief Draws a dialog and refreshes the panel.
 *
 * With `force` non-zero (or while `dirty`), it repaints the background (cleared, filled or
 * the picture), adds the whole screen to the redraw region and draws every control;
 * otherwise only the dirty controls. In either case the whole panel is then refreshed
 * (lcd_refresh()).
 */
TAVLO_API void dlg_show(Dlg *dlg, uint8_t force);

/**
 * @brief Moves the focus to the next line, from the last one of the focus range back to
 * the first. The cursor of the new line shows from the next blink tick on; the line left
 * loses its pending character. Nothing when the focus is outside the range.
 */
TAVLO_API void dlg_next_item(Dlg *dlg);

/**
 * @brief Moves the focus to the previous line, from the first one of the focus range to
 * the last. The cursor of the new line shows at once; the line left loses its pending
 * character. Nothing when the focus is outside the range.
 */
TAVLO_API void dlg_prev_item(Dlg *dlg);

/** @} */

/** @addtogroup keypad
 * @{ */

/**
 * @brief The code of the last key that went down and that no poll has collected yet;
 * 0 when none.
 *
 * The reader thread stores into it and a poll exchanges it with 0, both atomically; a
 * host that touches it uses atomic operations too.
 */
TAVLO_API extern int32_t g_last_key;

/**
 * @brief The keypad reader: the thread function that the first poll starts.
 *
 * It opens `/dev/input/event0` read-write (read-only where write access is refused: a
 * user's open of a 0644 node) and reads one `struct input_event` at a time;
 * each event of type `EV_KEY` and value 1 (a key going down) stores its code in
 * #g_last_key. No other record is a key: not the driver's scan codes and reports, nor LED,
 * sound, repeat, switch or axis records. A read that fails or delivers less than a whole
 * event stores nothing; while reads keep failing the reader pauses before each new one,
 * 10 ms doubling to 1 s. A read that a signal interrupts is made again at once.
 *
 * Every read is checked against the device that was opened (`fstat`: its type, `st_rdev`,
 * `st_dev` and `st_ino`, since every FIFO shares the first two). A keypad that is
 * unplugged (`ENODEV`), a descriptor that the host closed (`EBADF`) or one whose number
 * now belongs to another file counts as the device lost: the reader closes it only if it
 * is still its own, and opens the device again after the growing pause. The pause starts
 * again only once a whole record has been read. After a loss only the same device is
 * taken back: the one whose name and id (`EVIOCGNAME`, `EVIOCGID`) the first open read,
 * looked for on `/dev/input/event0` to `event31`, since the kernel gives a device that
 * comes back the lowest free node and another device (a mouse) may hold event0 by then.
 * A device that answers neither request (a FIFO) is taken back from event0. The reader
 * blocks every signal it can: the host's signals go to the host's threads.
 *
 * @param unused Ignored: a reader that the host runs itself behaves as the library's,
 * except that its end leaves the library's reader state alone (the first poll still
 * starts the library's own reader).
 * @return Only when the device cannot be opened: null, after the thread has detached
 * itself. Otherwise it never returns.
 * @logs "can't open /dev/input/event0.\n" at critical level (and the system's error with
 * the prefix "failed to open " on standard error) when the device cannot be opened;
 * "%s no key read" with "kpad_thread" at information level for each failed read;
 * "%s: /dev/input/event0 has gone, waiting for it to come back." with "kpad_thread" at
 * error level when the device is lost, and "%s: /dev/input/event0 is back." (or, found on
 * another node, "%s: /dev/input/event0 is back as /dev/input/event%d.") with
 * "kpad_thread" at information level when it has been opened again, each once for a
 * loss however often the device is opened again before a whole record comes.
 * @waits For keys, for ever; it runs on a thread of its own.
 * @thread The reader's own thread; a host never needs to call it.
 */
TAVLO_API void *kpad_thread(void *unused);

/**
 * @brief Collects the last key that went down since the previous poll.
 *
 * The first call of the process starts the reader thread and sleeps 500 ms, so that the
 * reader can open the device (a signal does not shorten the sleep); keys pressed before
 * that are never seen. When the thread cannot be started the call does not sleep. The
 * reader runs until the process ends. In a child that the host forks, the first call
 * starts the child's own reader; the child's copy of the parent's descriptor is closed at
 * the fork only while `fstat` still shows it to be the keypad (the host may have given the
 * number to a file of its own).
 *
 * @return The key's input-event code (all 16 bits); 0 when no key went down, and always
 * when the keypad cannot be read.
 * @logs At critical level when the reader thread cannot be started; the reader logs as
 * kpad_thread() says.
 * @waits No; only the first call sleeps 500 ms, when it has started the reader.
 */
TAVLO_API int32_t key_get_keypressed(void);

/** @brief The host's key poll; the same as key_get_keypressed(), its first sleep and its
 * messages included. */
TAVLO_API int32_t tavlo_get_keypressed(void);

/** @} */

/** @addtogroup lifecycle
 * @{ */

/**
 * @brief The library's one dialog, made by tavlo_init(); null before. Every screen is
 * shown in it.
 */
TAVLO_API extern Dlg *gp_dlgdisplay;

/**
 * @brief Starts the library: makes the dialog (#gp_dlgdisplay), maps the framebuffer,
 * probes the hardware variant and takes the shadow bitmap (lcd_init()). The keypad reader
 * starts later, with the first key poll.
 *
 * Failures are only logged: without a framebuffer the screens draw nothing. A second call
 * makes a new dialog and keeps the old one (a host may still hold it).
 *
 * @logs lcd_init()'s messages.
 */
TAVLO_API void tavlo_init(void);

/**
 * @brief Ends the library's drawing: frees the shadow bitmap (lcd_denit()). The dialog,
 * the mapping and the keypad reader stay; screens shown afterwards draw nothing, and the
 * panel keeps its last picture.
 *
 * Called on another thread while a form waits (a host's shutdown path), it ends that
 * form first: the waiting call returns 0, draws its password line all in "*" and wipes
 * it as at every end, and only then is the bitmap freed. Called from the waiting thread
 * itself (its logger, say), it frees at once and the form ends at its next pass. A form
 * whose thread left it without ending it (a handler's `siglongjmp`) is waited for only
 * while it still makes passes: after 20 pauses (about a second) without one the wait
 * ends. Whatever password a form left in a line (one jumped out of) is drawn all in "*"
 * and wiped here, before the bitmap is freed. A screen that draws on another thread
 * meanwhile finishes its frame first; a second tear-down at the same time frees nothing
 * more. In a child of fork() a form of the parent's does not wait.
 * @waits For a form that waits on another thread to end: about one pass of its loop, at
 * most about a second when that form no longer runs.
 * @thread The host's thread, after the last screen; or another while a screen draws or a
 * form waits.
 */
TAVLO_API void tavlo_deinit(void);

/**
 * @brief Gives a template its initial state: every byte 0, `font_size` 12 in each line,
 * `focus` 255. That is a cleared screen with no focus and twelve blank lines.
 * @thread Any, on a template of the caller's.
 */
TAVLO_API void tavlo_displayline_init(DisplayInfo *info);

/**
 * @brief Shows a template in the library's dialog and, when `wait` is non-zero, runs the
 * form until the user confirms or cancels.
 *
 * The screen is drawn at once (open_dlg()). With `wait` set, the modal loop repeats: sleep
 * 50 ms (all of it, whatever signals the host receives), poll the keypad, hand a key (its
 * low 8 bits) to the dialog, and every tenth pass give a blink tick (about every 500 ms;
 * the count carries over from one call to the next). On a confirmation the template's
 * `value` fields hold what the user left in the lines. When a form with a password line
 * ends, that line is drawn once more all in "*" before the call returns, and the
 * library's copies of the password are wiped; also when the host cancels the thread
 * (`pthread_cancel`) while it waits. A key code above 255 is no keypad key (a mouse's
 * buttons are 272 to 274): it is logged and not handed to the dialog. Only one thread
 * at a time may wait: a waiting call while another thread's form waits is refused at
 * once, drawing nothing.
 *
 * @param info The template; it must stay valid until the call returns. Null: nothing is
 * loaded and the dialog shows its previous screen.
 * @return 1 confirmed, 2 cancelled; 0 when `wait` is 0, and when no key can end the form:
 * at once when there is no dialog (tavlo_init() not called, or its allocation failed) or,
 * after drawing, when no line has the focus; after the first poll when the keypad cannot
 * be read; at the next pass when tavlo_deinit() on another thread ends the form; at once
 * when another thread's form waits.
 * @logs "Opened Dialog 0x%X." at debug level; "KEY = %d" with each key's whole code at
 * information level, except while a password line has the focus; "KEY = %d is no keypad
 * key, ignored." at information level for a code above 255; "%s: a form waits on another
 * thread; this one is refused." with "tavlo_open_display_info" at error level.
 * @waits With `wait` set, for the user, without a time-out.
 */
TAVLO_API int32_t tavlo_open_display_info(DisplayInfo *info, int32_t wait);

/** @} */

/** @addtogroup stock
 * @{ */

/**
 * @brief The progress screen's picture: 132 x 64 pixels in the layout of a template's
 * background, set bits forming the field; "Upgrading" and "Please wait..." and a zigzag
 * border on both sides are clear. Rows 44 to 63 hold only the border.
 */
TAVLO_API extern const uint8_t g_image_upgrading[TAVLO_LCD_BYTES];

/**
 * @brief The user and password form: a reversed title line, an edit line and a password
 * line (each a 42-pixel label and a 90-pixel value), and the captions "Cancel", "abc"
 * (the input mode), "Delete" and "OK" along the bottom row. The focus starts on the user
 * line and moves between the two lines only; both start empty.
 *
 * The lines' values and the result are copied into the record when the form ends, also
 * after a cancellation (both texts then empty).
 *
 * @param setting The record: `title`, `user_label` and `password_label` in; `user`,
 * `password` (in clear) and `result` (1 confirmed, 2 cancelled, 0 when no key can end the
 * form or tavlo_deinit() ended it) out.
 * @logs As tavlo_open_display_info(); the keys typed into the password line are not
 * logged.
 * @waits For the user, without a time-out.
 */
TAVLO_API void tavlo_open_user_setting(UserSetting *setting);

/**
 * @brief Does nothing, whatever `unused` holds; draws nothing and changes no state.
 * @logs Nothing.
 * @thread Any.
 */
TAVLO_API void tavlo_open_ip_setting(uintptr_t unused);

/**
 * @brief The progress screen: #g_image_upgrading with a trough of 100 x 10 pixels at
 * (16, 49) and a bar filling it from the left, 8 pixels high, percentage * 98 / 100
 * pixels long.
 * @param percentage 0 to 100; above 100 gives the full 98-pixel bar, below 0 an empty
 * trough.
 */
TAVLO_API void tavlo_open_upgrading(int32_t percentage);

/**
 * @brief The status screen: a reversed, centred title across the top, four text lines
 * below it, and a centred, reversed soft key along the bottom row for each caption that is
 * not empty (x 0, 33, 66 and 99, 32 pixels wide).
 */
TAVLO_API void tavlo_open_update_info(UpdateInfo *info);

/** @brief One line of text, cut to 63 characters, centred in rows 26 to 37, on a cleared
 * screen. */
TAVLO_API void tavlo_display_updating_line(const char *text);

/**
 * @brief Does nothing, whatever `unused` holds; draws nothing and changes no state.
 * @logs Nothing.
 * @thread Any.
 */
TAVLO_API void tavlo_display_ext_upgrading(uintptr_t unused);

/** @} */

#ifdef __cplusplus
} /* extern "C" */

/**
 * @ingroup facade
 * @brief The upgrade program's screens in its own terms, each a stock screen with fixed
 * English texts.
 *
 * The class holds no state: every instance drives the library's one dialog and panel,
 * and instances may be made, copied and destroyed anywhere. What its methods share (the
 * thread, the log, the waiting) is the rule of @ref facade. The status screens have a
 * reversed title, four text lines and their soft keys ("Start" always on the left,
 * "Reboot" always on the right).
 */
class TAVLO_API CTavlo {
public:
    /** @brief Does nothing. */
    CTavlo();
    /** @brief Does nothing. */
    ~CTavlo();

    /**
     * @brief Starts the library: tavlo_init(). Call it before any screen.
     * @return 0, also when the set-up failed (the log says so).
     */
    int Init();
    /**
     * @brief Ends the library's drawing: tavlo_deinit(). Call it after the last screen.
     * Called on another thread while OpenUserSetting() waits, it ends that form first.
     * @waits For a form that waits on another thread to end: about one pass of its loop.
     * @thread The host's thread; or another while a form waits.
     */
    void Deinit();
    /**
     * @brief Polls the keypad: tavlo_get_keypressed().
     * @return The code of the last key that went down since the previous poll, or 0.
     * @waits No; the first poll of the process sleeps 500 ms.
     */
    int GetKeyPressed();
    /** @brief One centred line of text: tavlo_display_updating_line(); a null text shows
     * nothing. */
    void DispNoticeInfo(const char *text);
    /** @brief The same, for hosts built against this form. */
    void DispNoticeInfo(char *text);
    /**
     * @brief The user and password form, "User Settings" with "User:" and "Passwd:"
     * (tavlo_open_user_setting()).
     *
     * Both texts are copied into the caller's buffers when the form ends, each as
     * `strncpy` copies: at most its length in bytes, NUL-padded, and without a NUL when
     * the text fills the length. After a cancellation both are empty.
     *
     * @param user Receives the user name.
     * @param user_length Size of `user` in bytes (64 holds any text).
     * @param password Receives the password, in clear.
     * @param password_length Size of `password` in bytes.
     * @return 1 confirmed, 2 cancelled; -1 for a null buffer or a negative length (no
     * screen), and when no key can end the form: Init() was not called (or could not
     * allocate the dialog), the keypad cannot be read, Deinit() on another thread ended
     * the form, or another thread's form waits (refused at once).
     * @logs "%s:invalid params." with "OpenUserSetting" at error level for bad arguments;
     * the reason at error level when no key can end the form, but for a refused form,
     * whose refusal tavlo_open_display_info() logs; otherwise as
     * tavlo_open_user_setting().
     * @waits For the user, without a time-out.
     */
    int OpenUserSetting(char *user, int user_length, char *password, int password_length);
    /**
     * @brief The progress screen: tavlo_open_upgrading().
     * @param percentage 0 to 100; above gives the full bar, below 0 an empty trough.
     * @return 0.
     */
    int SetUpgradingProgressBar(int percentage);
    /**
     * @brief "Upgrade Status": "Upgrade failed:" and `code`, "Autoprovision failed,",
     * "Please check errors on web", `id` alone, and "Reboot".
     */
    void ShowUpgradingAutop2FailedInfoWithID(int code, int id);
    /**
     * @brief "Upgrading Expansion Status": "Please connect Expansion..",
     * "Upgraded count:" and `count`, the modules upgraded so far, with "Start" and
     * "Reboot".
     */
    void ShowUpgradedExtInfo(int count);
    /**
     * @brief "Upgrading Expansion Status": "Please connect Expansion..",
     * "Upgraded count:" and `count`, the modules upgraded so far, "Upgrading, Please
     * wait...", no soft keys.
     */
    void ShowUpgradingExtInfo(int count);
    /**
     * @brief "Upgrading Expansion Status": "Upgrade Expansion failed,",
     * "Please check the ROM file!", and "Reboot".
     */
    void ShowUpgradingExtFailed();
    /**
     * @brief "Upgrade Status": the text, a colon and the code (the text alone when the
     * code is 0), and "Reboot".
     * @param text The text; the line is cut to 63 characters. Null: empty.
     */
    void ShowUpgradingFailedInfo(const char *text, int code);
    /** @brief The same, for hosts built against this form. */
    void ShowUpgradingFailedInfo(char *text, int code);
    /**
     * @brief Exactly ShowUpgradingFailedInfo().
     * @logs As ShowUpgradingFailedInfo(), its "Do ShowUpgradingFailedInfo" included.
     */
    void ShowUpgradingFailedInfoWithID(const char *text, int code);
    /** @brief The same, for hosts built against this form. */
    void ShowUpgradingFailedInfoWithID(char *text, int code);
    /**
     * @brief A title and up to four text lines of the host's own, no soft keys.
     * @param texts The title, then the lines; a null entry is an empty line.
     * @param count How many texts; above 5 counts as 5. A null array or a count of 0 or
     * less shows nothing.
     * @logs "%s: invalid params." with "ShowInfo" at error level for a null array or a
     * count of 0 or less; otherwise "Opened Dialog 0x%X." at debug level.
     */
    void ShowInfo(const char **texts, int count);
    /**
     * @brief Logs the version banner.
     * @logs At information level: "\n\nInit %s, Version %s, Build at %s %s\n" with
     * "Tavlo", #TAVLO_VERSION and the library's build date and time (`__DATE__`,
     * `__TIME__`; GCC takes them from `SOURCE_DATE_EPOCH` when it is set).
     */
    void ShowVersion();
};
#endif

#endif /* TAVLO_H */
