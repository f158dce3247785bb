/*
 * tavlo.h - user interface of the firmware-upgrade and recovery program.
 *
 * A 132 x 64 one-bit LCD behind /dev/fb0, a telephone keypad on /dev/input/event0,
 * LEDs and a backlight on /dev/misc0. Everything here is exported with an unmangled
 * name; CTavlo is the one C++ class.
 *
 * The host provides the four logging functions that the library calls:
 *     void qm_log_err(const char *fmt, ...);    error
 *     void qm_log_info(const char *fmt, ...);   information
 *     void qm_log_debug(const char *fmt, ...);  debug
 *     void qm_log_crit(const char *fmt, ...);   critical
 * They are not declared here, so that a platform header may declare them with
 * another return type. They may be called from two threads at once.
 *
 * Every entry point is called from the host's one thread, except the LED and
 * backlight functions, which may be called from any thread.
 *
 * This header compiles as C99 and as C++.
 */
#ifndef TAVLO_H
#define TAVLO_H

#include <stdint.h>

#if defined(TAVLO_BUILDING_LIBRARY)
#define TAVLO_API __attribute__((visibility("default")))
#else
#define TAVLO_API
#endif

#define TAVLO_VERSION "2.0.0.15"

#define TAVLO_LCD_WIDTH 132
#define TAVLO_LCD_HEIGHT 64
#define TAVLO_LCD_BYTES 1056 /* 132 * 64 / 8: shadow bitmap, panel buffer, full-screen picture */
#define TAVLO_TEXT_SIZE 64   /* every text field: at most 63 characters and the NUL */
#define TAVLO_DLG_LINES 12

/* Key codes of the keypad (input-event codes of keys going down, low 8 bits). */
enum {
    TAVLO_KEY_1 = 1, /* 1 to 9: the digit keys "1" to "9" */
    TAVLO_KEY_0 = 10,
    TAVLO_KEY_STAR = 11,
    TAVLO_KEY_HASH = 12,
    TAVLO_KEY_UP = 13,
    TAVLO_KEY_DOWN = 14,
    TAVLO_KEY_LEFT = 15,
    TAVLO_KEY_RIGHT = 16,
    TAVLO_KEY_OK = 17,
    TAVLO_KEY_BACKSPACE = 18,
    TAVLO_KEY_CANCEL = 32,
    TAVLO_KEY_INPUT_MODE = 33,
    TAVLO_KEY_DELETE = 34,
    TAVLO_KEY_CONFIRM = 35
};

/* Line types of a template line and of a control. Other values draw like a label. */
enum {
    TAVLO_CTRL_LABEL = 0,   /* the label only */
    TAVLO_CTRL_EDIT = 1,    /* label and an editable value */
    TAVLO_CTRL_PASSWORD = 2 /* label and an editable value shown as "*" */
};

/* Alignment of a line's texts and of the text routines. Other values align left. */
enum {
    TAVLO_ALIGN_LEFT = 0,
    TAVLO_ALIGN_CENTRE = 1,
    TAVLO_ALIGN_RIGHT = 2
};

/* The line of a template where the dialog writes the caption of a new input mode, so a
 * screen that offers editing keeps it for that caption ("abc" at first). */
enum { TAVLO_MODE_CAPTION_LINE = 9 };

/* Results of a dialog's key handler and of a waiting screen. */
enum {
    TAVLO_RESULT_NONE = -1,
    TAVLO_RESULT_STAYS = 0,
    TAVLO_RESULT_CONFIRMED = 1,
    TAVLO_RESULT_CANCELLED = 2
};

/* Font blob header; every field is stored big-endian. */
typedef struct FontHeader {
    uint16_t signature;    /* bytes 0xE0 0xE1 */
    uint16_t blob_size;    /* 14 + 256 * 28 */
    uint16_t tag;          /* bytes 0xA2 0x20 */
    uint16_t first_code;   /* 0 */
    uint16_t last_code;    /* 255 */
    uint16_t record_size;  /* 28 */
    uint16_t first_offset; /* 14 */
} FontHeader;

/* One glyph: pixel (c, r) is bit c + r * width of bits, least significant first. */
typedef struct Glyph {
    uint8_t width;
    uint8_t height;
    uint8_t bits[26];
} Glyph;

/* Attribute block of the two text routines. */
typedef struct TextAttr {
    uint8_t reserved;
    uint8_t option;
    uint8_t reverse;
    uint8_t align;        /* 0 left, 1 centred, 2 right; others left */
    uint8_t cursor_index; /* characters in front of the cursor; 255: no cursor */
    uint8_t cursor_visible;
    uint8_t invert_last;  /* invert the glyph in front of the cursor */
} TextAttr;

/* One line of the dialog: a label on the left, a value on the right. */
typedef struct Ctrl {
    uint16_t x;
    uint16_t y;
    uint16_t width;  /* 0: never drawn */
    uint16_t height; /* 0: never drawn */
    uint16_t value_width;
    uint8_t type;    /* 0 label, 1 edit line, 2 password line */
    uint8_t extra;
    uint8_t dirty;
    uint8_t hidden;
    uint8_t text_option;
    uint8_t spare1;
    uint8_t focused;
    uint8_t round_a;
    uint8_t round_b;
    uint16_t font_size;
    uint16_t bkcolor;
    uint16_t fgcolor;
    uint8_t value_y;
    uint8_t spare2;
    uint8_t align;
    uint8_t reverse;
    uint8_t frame;
    uint8_t cursor_index;
    uint8_t cursor_visible;
    uint8_t input_mode; /* 0 "ABC", 1 "abc", 2 "123", 3 "1Ab" */
    uint8_t blink_count;
    uint8_t last_key;
    uint8_t tap_index;
    uint8_t tap_pending;
    char label[TAVLO_TEXT_SIZE];
    char value[TAVLO_TEXT_SIZE];
} Ctrl;

/* One line of a screen template. */
typedef struct DisplayLine {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
    int32_t value_width;
    uint8_t align;
    uint8_t font_size;
    uint8_t frame;
    uint8_t reverse;
    uint8_t type; /* 0 label, 1 edit line, 2 password line */
    char label[TAVLO_TEXT_SIZE];
    char value[TAVLO_TEXT_SIZE];
} DisplayLine;

/* A screen template: what the host fills and hands to tavlo_open_display_info. */
typedef struct DisplayInfo {
    uint8_t focus; /* 255: no line has the focus */
    uint8_t first_focus;
    uint8_t last_focus;
    uintptr_t background; /* 0 cleared, 1 filled, else the address of a 1056-byte picture */
    DisplayLine lines[TAVLO_DLG_LINES];
} DisplayInfo;

typedef struct Dlg Dlg;

/* The twelve-line dialog with its five function slots. */
struct Dlg {
    void (*load)(Dlg *dlg, DisplayInfo *info);
    void (*show)(Dlg *dlg, uint8_t force);
    int32_t (*handle_key)(Dlg *dlg, uint8_t key);
    void (*reserved)(Dlg *dlg, uint8_t value);
    void (*blink)(Dlg *dlg);
    uint16_t x;
    uint16_t y;
    uint16_t width;
    uint16_t height;
    uint8_t id;
    uint8_t dirty;
    uint8_t count;
    uint8_t focus;
    uint8_t first_focus;
    uint8_t last_focus;
    uintptr_t background;
    Ctrl ctrls[TAVLO_DLG_LINES];
    DisplayInfo *display_info;
};

/* The record of the user and password form. */
typedef struct UserSetting {
    char title[TAVLO_TEXT_SIZE];
    char user_label[TAVLO_TEXT_SIZE];
    char password_label[TAVLO_TEXT_SIZE];
    char user[TAVLO_TEXT_SIZE];     /* out */
    char password[TAVLO_TEXT_SIZE]; /* out, in clear */
    int32_t spare;
    int32_t result; /* out: 1 confirmed, 2 cancelled */
} UserSetting;

/* The record of the status screen: 0 title, 1 to 4 text lines, 5 to 8 soft keys. */
typedef struct UpdateInfo {
    char text[9][TAVLO_TEXT_SIZE];
} UpdateInfo;

#ifdef __cplusplus
extern "C" {
#endif

/* Framebuffer and panel refresh. */
TAVLO_API int devctrl_open_lcd(uint8_t **mapping);
TAVLO_API void devctrl_close_lcd(void);
TAVLO_API int devctrl_refresh_lcd(void);
TAVLO_API void devctrl_refresh_lcd_K44(void);
TAVLO_API int devctrl_flush_fbdata(const uint8_t *data, int count);

/* LEDs and backlight. */
TAVLO_API int devctrl_get_led(void);
TAVLO_API int devctrl_set_led(int word);
TAVLO_API int devctrl_set_led_ex(uint8_t *states);
TAVLO_API int devctrl_get_bklight(void);
TAVLO_API int devctrl_set_bklight(int word);
TAVLO_API int devctrl_set_ext_led(int word);

/* Hardware variant probe. */
TAVLO_API int GetCmdResult(const char *command, char *line, int size);
TAVLO_API int lcdGetGtype(void);

/* Bit addressing on any buffer. */
TAVLO_API int test_bit(int bit, const uint8_t *data, int length);
TAVLO_API void SetBitHByte(int x, int y, uint8_t *data, int length);
TAVLO_API void ClearBitHByte(int x, int y, uint8_t *data, int length);
TAVLO_API int GetBitHByte(int x, int y, const uint8_t *data, int length);
TAVLO_API void SetBit(int x, int y, uint8_t *data, int length);
TAVLO_API void ClearBit(int x, int y, uint8_t *data, int length);
TAVLO_API int GetBit(int x, int y, const uint8_t *data, int length);
TAVLO_API void SetPixel(int x, int y, uint8_t *panel, int length);

/* Canvas. */
TAVLO_API extern uint8_t g_is_Gtype_tavlo;
TAVLO_API int lcd_init(void);
TAVLO_API void lcd_denit(void);
TAVLO_API void lcd_draw_point(uint16_t x, uint16_t y, uint16_t color);
TAVLO_API int lcd_get_point_color(uint16_t x, uint16_t y);
TAVLO_API void lcd_copy_framebuffer(uint8_t *panel, const uint8_t *shadow);
TAVLO_API void lcd_refresh(void);
TAVLO_API void lcd_devctrl_refresh(void);

/* Drawing primitives and redraw region. */
TAVLO_API void lcd_draw_line(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, uint16_t color);
TAVLO_API void lcd_fill_color(uint16_t x, uint16_t y, uint16_t width, uint16_t height,
                              uint16_t color);
TAVLO_API void lcd_draw_rect(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, uint16_t color);
TAVLO_API void lcd_draw_roundrect(uint16_t a, uint16_t b, uint16_t c, uint16_t d);
TAVLO_API void lcd_fill_roundrect(uint16_t a, uint16_t b, uint16_t c, uint16_t d);
TAVLO_API void lcd_draw_icon(uint16_t x, uint16_t y, uint16_t width, uint16_t height,
                             const uint8_t *picture, int length);
TAVLO_API void lcd_set_redraw(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2);
TAVLO_API void lcd_get_redraw(uint16_t *min_x, uint16_t *min_y, uint16_t *max_x,
                              uint16_t *max_y);

/* Font and text. */
TAVLO_API const Glyph *font_get_data(int code, int size);
TAVLO_API void lcd_draw_text(TextAttr *attr, uint16_t x, uint16_t y, uint16_t width,
                             uint16_t height, const char *text, uint8_t size, uint16_t color);
TAVLO_API void lcd_show_text(TextAttr *attr, uint16_t x, uint16_t y, uint16_t width,
                             uint16_t height, const char *text, uint8_t size, uint16_t color);

/* Controls. */
TAVLO_API void ctrl_init(Ctrl *ctrl, uint8_t type, uint16_t x, uint16_t y, uint16_t width,
                         uint16_t height, uint16_t value_width, uint8_t extra, const char *label,
                         const char *value);
TAVLO_API void ctrl_show(Ctrl *ctrl, uint8_t force);
TAVLO_API void ctrl_set_pos(Ctrl *ctrl, uint16_t x, uint16_t y, uint16_t width, uint16_t height);
TAVLO_API void ctrl_set_align(Ctrl *ctrl, uint8_t align);
TAVLO_API void ctrl_set_reverse(Ctrl *ctrl, uint8_t reverse);
TAVLO_API void ctrl_set_bkcolor(Ctrl *ctrl, uint16_t color);
TAVLO_API void ctrl_set_hide(Ctrl *ctrl, uint8_t hidden);
TAVLO_API void ctrl_set_roundrect(Ctrl *ctrl, uint8_t a, uint8_t b);
TAVLO_API void ctrl_show_cursor(Ctrl *ctrl, uint8_t visible);

/* Multi-tap text entry. */
TAVLO_API extern const char g_input_text[4][5];
TAVLO_API extern const char g_input_char_list[4][12][30];
TAVLO_API const char *ctrl_get_input_text(uint8_t mode);
TAVLO_API void ctrl_switch_input(Ctrl *ctrl);
TAVLO_API int ctrl_add_char(Ctrl *ctrl, char key);
TAVLO_API int ctrl_del_char(Ctrl *ctrl);
TAVLO_API void ctrl_move_left(Ctrl *ctrl);
TAVLO_API void ctrl_move_right(Ctrl *ctrl);

/* Dialog. */
TAVLO_API Dlg *dlg_init(void);
TAVLO_API void open_dlg(Dlg *dlg, DisplayInfo *info);
TAVLO_API void dlg_show(Dlg *dlg, uint8_t force);
TAVLO_API void dlg_next_item(Dlg *dlg);
TAVLO_API void dlg_prev_item(Dlg *dlg);

/* Keypad reader. g_last_key is touched only with atomic operations. */
TAVLO_API extern int32_t g_last_key;
TAVLO_API void *kpad_thread(void *unused);
TAVLO_API int32_t key_get_keypressed(void);

/* Lifecycle and modal display loop. */
TAVLO_API extern Dlg *gp_dlgdisplay;
TAVLO_API void tavlo_init(void);
TAVLO_API void tavlo_deinit(void);
TAVLO_API void tavlo_displayline_init(DisplayInfo *info);
TAVLO_API int32_t tavlo_open_display_info(DisplayInfo *info, int32_t wait);
TAVLO_API int32_t tavlo_get_keypressed(void);

/* Stock screens. */
TAVLO_API extern const uint8_t g_image_upgrading[TAVLO_LCD_BYTES];
TAVLO_API void tavlo_open_user_setting(UserSetting *setting);
TAVLO_API void tavlo_open_ip_setting(uintptr_t unused);
TAVLO_API void tavlo_open_upgrading(int32_t percentage);
TAVLO_API void tavlo_open_update_info(UpdateInfo *info);
TAVLO_API void tavlo_display_updating_line(const char *text);
TAVLO_API void tavlo_display_ext_upgrading(uintptr_t unused);

#ifdef __cplusplus
} /* extern "C" */

/* The upgrade program's screens in its own terms. Holds no state. */
class TAVLO_API CTavlo {
public:
    CTavlo();
    ~CTavlo();

    int Init();
    void Deinit();
    int GetKeyPressed();
    void DispNoticeInfo(char *text);
    void DispNoticeInfo(const char *text);
    /* Waits for the user: 1 confirmed, 2 cancelled, -1 invalid parameters. */
    int OpenUserSetting(char *user, int user_length, char *password, int password_length);
    int SetUpgradingProgressBar(int percentage);
    void ShowUpgradingAutop2FailedInfoWithID(int code, int id);
    void ShowUpgradedExtInfo(int count);
    void ShowUpgradingExtInfo(int count);
    void ShowUpgradingExtFailed();
    void ShowUpgradingFailedInfo(char *text, int code);
    void ShowUpgradingFailedInfo(const char *text, int code);
    void ShowUpgradingFailedInfoWithID(char *text, int code);
    void ShowUpgradingFailedInfoWithID(const char *text, int code);
    void ShowInfo(const char **texts, int count);
    void ShowVersion();
};
#endif

#endif /* TAVLO_H */
