// The live window of pc98 run: SDL2 shows the machine's frames and turns the host's keyboard
// and pointer into the machine's input while the program runs.
//
// Parts: the host key map; the picture's place and its drawing; the window (open, draw,
// close); input (keys, text, pointer, buttons); the wake (the program's settled screen); the
// loop that waits for the program.
//
// Keys. The map is one table from the host's scan codes to the key names of key_lookup
// (machine.h), for the keys that type no character; a key that types a character comes as
// SDL text input and is looked up by its character, so the host's own layout decides which
// character a key types and key_lookup decides which PC-9801 key and SHIFT state type it.
// With CTRL held no text comes: the key's character (its unshifted SDL key code) is looked up
// with CTRL, which makes the control character. SHIFT and CTRL held go into the BIOS shift
// state of the named keys. Host key repeat repeats keys; the STOP key does not repeat.
// KANA lock: the Katakana/Hiragana key of a Japanese keyboard (or Scroll Lock, on keyboards
// without one) turns it on and off; while it is on, the character keys type their katakana of
// the JIS kana layout (key_lookup_mode). Katakana that the host's own input method types come
// as those keys too. GRPH is the left Alt key: held with a character key, that key's graphic
// character (its unshifted SDL key code looked up with GRPH, as with CTRL).
//
// Disks. Alt+Shift+F1 ... F10 are drive keys of drives A to J, and files dropped onto the
// window go into drives (window_media.cpp): the title then begins with what was done.
//
// Redrawing. Frames are composed by the machine library (frame_update) from the rows the
// machine's writes marked (every change to what the screen shows marks its rows, the cursors'
// too); only a change (or an expose or resize of the window) presents a frame, and a change
// composes only the band of marked rows and presents only that band: our own
// nearest-neighbour scale writes it into the window's surface on the window system's frame
// buffer (picture_draw), and only those window rows are shown. Without such a surface an SDL
// renderer draws the frame from a texture.
//
// When to compose. On X the program tells the window when it has drawn: each time it comes
// back to wait (a poll of its input, a delay) with the screen changed, it publishes that as
// settled (screen_settled_wait, machine.h), and a thread of the window that sleeps on it
// writes an eventfd, which the loop polls together with the X connection. The loop then
// composes at once, unless a frame was shown less than a frame interval (16 ms) before: then
// at that interval's end, so that frames never come faster than a display shows them. A
// program that draws without coming back to wait (busy) is looked at every tick once it has
// drawn for a tick, whatever it is in the middle of. The thread tells the loop once and waits
// again only when the loop has composed, so a program drawing without pause wakes the window
// once a frame at most. Where there is no such wake (not on X, or no thread or eventfd to be
// had) every tick looks at the marks.
//
// Ticks. Every 16 ms the loop rings the bell, follows the program's title and looks for a
// busy program's frame. All the events that have come are handled before a tick. The loop
// sleeps between ticks (on X in poll, elsewhere in SDL_WaitEventTimeout); after a second with
// no change and no event it ticks only every 100 ms until the next event or change, so a
// window over a program that waits costs almost nothing.
//
// A lost display. When the X connection breaks (the server gone, the connection killed) or
// another client destroys the window, pc98 says so in a line of its own, ends the program as
// a closed window does, prints its report and exits with 2. The X library's handler of a
// broken connection never returns: ours jumps back into the wait, which from then on makes no
// call of SDL's or the X library's (the window's teardown included); an X error that names
// the window (it is gone) is noted and ends the wait at its next turn.
//
// The end. The program's end closes the window. Closing the window, or SIGINT, SIGTERM or
// SIGHUP to pc98, asks the program to stop at a safe point for its files (stop.cpp: SIGTERM
// for the window; killed if it has not ended STOP_GRACE_MS later); then the machine's input
// is closed, so that a child the program had started ends at its next poll instead of waiting
// for a window that is gone.
#include "pc98/pc98.h"
#include "pc98/window.h"
#include "machine/machine.h"
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <errno.h>
#include <linux/futex.h>
#include <pthread.h>
#include <setjmp.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

enum {
    WINDOW_TICK_MS = 16,       // the display rate: the screen is looked at this often
    WINDOW_QUIET_TICKS = 60,   // ticks without a change or an event before the loop slows
    WINDOW_QUIET_MS = 100,     // ... to looking this often, until the next change or event
    BUTTON_HOLD_POLLS = 16,    // polls a button change stands before the next event
};

// --- the host key map ---

struct host_key {
    SDL_Scancode scancode;
    const char *name;   // key_lookup's name, or "STOP"
};

// Host keys that type no character. End is the HELP key; Pause and F12 (for keyboards
// without Pause) are STOP.
static const struct host_key host_keys[] = {
    {SDL_SCANCODE_RETURN, "RETURN"},
    {SDL_SCANCODE_KP_ENTER, "RETURN"},
    {SDL_SCANCODE_ESCAPE, "ESC"},
    {SDL_SCANCODE_BACKSPACE, "BS"},
    {SDL_SCANCODE_TAB, "TAB"},
    {SDL_SCANCODE_DELETE, "DEL"},
    {SDL_SCANCODE_INSERT, "INS"},
    {SDL_SCANCODE_UP, "UP"},
    {SDL_SCANCODE_DOWN, "DOWN"},
    {SDL_SCANCODE_LEFT, "LEFT"},
    {SDL_SCANCODE_RIGHT, "RIGHT"},
    {SDL_SCANCODE_HOME, "HOME"},
    {SDL_SCANCODE_END, "HELP"},
    {SDL_SCANCODE_PAGEUP, "ROLLUP"},
    {SDL_SCANCODE_PAGEDOWN, "ROLLDOWN"},
    {SDL_SCANCODE_F1, "F1"},
    {SDL_SCANCODE_F2, "F2"},
    {SDL_SCANCODE_F3, "F3"},
    {SDL_SCANCODE_F4, "F4"},
    {SDL_SCANCODE_F5, "F5"},
    {SDL_SCANCODE_F6, "F6"},
    {SDL_SCANCODE_F7, "F7"},
    {SDL_SCANCODE_F8, "F8"},
    {SDL_SCANCODE_F9, "F9"},
    {SDL_SCANCODE_F10, "F10"},
    {SDL_SCANCODE_PAUSE, "STOP"},
    {SDL_SCANCODE_F12, "STOP"},
};

const char *host_key_name(int scancode) {
    for (size_t i = 0; i < sizeof host_keys / sizeof host_keys[0]; i++)
        if (host_keys[i].scancode == scancode) return host_keys[i].name;
    return nullptr;
}

int host_text_char(const char *utf8, size_t *used) {
    const unsigned char *s = (const unsigned char *)utf8;
    if (s[0] < 0x80) {
        *used = s[0] ? 1 : 0;
        return s[0] >= 0x20 && s[0] <= 0x7E ? s[0] : 0;
    }
    if (s[0] == 0xC2 && s[1] == 0xA5) {   // U+00A5 YEN SIGN: the PC-9801's 5Ch
        *used = 2;
        return '\\';
    }
    size_t n = 1;   // any other character: skip its bytes
    while (s[n] >= 0x80 && s[n] < 0xC0) n++;
    *used = n;
    return 0;
}

// --- the picture's place and its drawing ---

int picture_height(int aspect) {
    return aspect == ASPECT_4_3 ? 480 : FRAME_H;
}

int scale_to_fit(int w, int h, int aspect) {
    int ph = picture_height(aspect);
    int scale = w / FRAME_W < h / ph ? w / FRAME_W : h / ph;
    return scale < 1 ? 1 : scale > WINDOW_SCALE_MAX ? WINDOW_SCALE_MAX : scale;
}

struct picture_rect picture_place(int w, int h, int aspect) {
    struct picture_rect r;
    int ph = picture_height(aspect);
    int scale = w / FRAME_W < h / ph ? w / FRAME_W : h / ph;
    if (scale >= 1) {
        r.w = FRAME_W * scale;
        r.h = ph * scale;
    } else if ((long)w * ph < (long)h * FRAME_W) {   // smaller than 1x: fit the width
        r.w = w;
        r.h = w * ph / FRAME_W;
    } else {
        r.h = h;
        r.w = h * FRAME_W / ph;
    }
    if (r.w < 1) r.w = 1;
    if (r.h < 1) r.h = 1;
    r.x = (w - r.w) / 2;
    r.y = (h - r.h) / 2;
    return r;
}

void picture_point(const struct picture_rect *r, int wx, int wy, int *x, int *y) {
    long fx = (long)(wx - r->x) * FRAME_W / r->w, fy = (long)(wy - r->y) * FRAME_H / r->h;
    *x = (int)(fx < 0 ? 0 : fx >= FRAME_W ? FRAME_W - 1 : fx);
    *y = (int)(fy < 0 ? 0 : fy >= FRAME_H ? FRAME_H - 1 : fy);
}

// The first of n destination pixels, over m source pixels, that shows source pixel s or one
// after it: destination pixel d shows source pixel (2d + 1) m / 2n, the one under its centre.
// n when none does.
static int first_showing(int s, int n, int m) {
    long long num = 2LL * n * s - m;   // (2d + 1) m >= 2 n s  <=>  2 m d >= 2 n s - m
    if (num <= 0) return 0;
    long long d = (num + 2LL * m - 1) / (2LL * m);
    return d > n ? n : (int)d;
}

// One row of the picture: destination pixels d0 .. d1 - 1 of n over the m source pixels of
// src, into dst (whose first pixel is destination pixel d0). The source pixel is stepped
// along without a division per pixel: q is (2d + 1) m / 2n, rem its remainder.
static void row_scale(uint32_t *dst, const uint32_t *src, int d0, int d1, int n, int m) {
    if (d0 == 0 && d1 == n && n % m == 0) {   // a whole row at a whole scale k: the same
        int k = n / m;                        // pixels, each k times (2: the loop the
        if (k == 2) {                         // compiler makes vector code of)
            for (int x = 0; x < m; x++) dst[2 * x] = dst[2 * x + 1] = src[x];
            return;
        }
        for (int x = 0; x < m; x++)
            for (int j = 0; j < k; j++) *dst++ = src[x];
        return;
    }
    long long num = (2LL * d0 + 1) * m, den = 2LL * n;
    long long q = num / den, rem = num % den, step = 2LL * m;
    for (int d = d0; d < d1; d++) {
        *dst++ = src[q];
        rem += step;
        while (rem >= den) {
            rem -= den;
            q++;
        }
    }
}

int picture_draw(uint32_t *image, int w, int h, int pitch, const struct picture_rect *r,
                 const uint32_t *frame, int y0, int y1, int *top, int *end) {
    int d0 = first_showing(y0, r->h, FRAME_H), d1 = first_showing(y1, r->h, FRAME_H);
    if (r->y + d0 < 0) d0 = -r->y;   // the rows and columns inside the image
    if (r->y + d1 > h) d1 = h - r->y;
    int c0 = r->x < 0 ? -r->x : 0, c1 = r->x + r->w > w ? w - r->x : r->w;
    *top = *end = 0;
    if (d0 >= d1 || c0 >= c1) return 0;
    int last = -1;   // the source row of the row drawn before
    for (int d = d0; d < d1; d++) {
        int sy = (int)((2LL * d + 1) * FRAME_H / (2LL * r->h));
        uint32_t *row = image + (size_t)(r->y + d) * pitch + r->x + c0;
        if (sy == last) memcpy(row, row - pitch, (size_t)(c1 - c0) * sizeof *row);
        else row_scale(row, frame + (size_t)sy * FRAME_W, c0, c1, r->w, FRAME_W);
        last = sy;
    }
    *top = r->y + d0;
    *end = r->y + d1;
    return 1;
}

// --- the window ---

struct window_state {
    SDL_Window *window;
    SDL_Renderer *renderer;
    SDL_Texture *texture;
    struct picture_rect rect;   // the picture's place in the window
    int aspect;                 // enum window_aspect
    int fullscreen;             // 1: full screen (Alt+Return toggles)
    int cursor_hidden;          // the host cursor is hidden (the pointer is over the picture)
    int last_x, last_y;         // the machine position last pushed, -1 before any
    uint8_t held;               // buttons pushed down: bit 0 left, bit 1 right
    int kana_lock;              // 1: KANA lock is on
    char program_seen[sizeof machine->program];    // the machine's program field, as last seen
    char title_program[sizeof machine->program];   // the program the title names, "" none yet
    // Presenting: into the window's own surface (use_surface), else through a renderer.
    int use_surface;        // 1: frames are drawn into the window's surface
    SDL_Surface *drawn;     // the window surface last drawn whole, and its size: another
    int drawn_w, drawn_h;   // one (after a resize) is drawn whole before any band
    int surface_kept;       // the renderer keeps the window's picture between presents
    int has_x_fd, x_fd;     // the X connection the loop waits on (on X only)
    Display *x_display;     // that connection, nullptr elsewhere
    int own_fullscreen;     // 1: full screen made by pc98 itself (no window manager)
    SDL_Rect windowed;      // the window's place before pc98 made it full screen
    uint32_t pixels[FRAME_W * FRAME_H];   // the composed frame (0xRRGGBB)
};

static struct window_state *win;

// --- a lost display ---

static sigjmp_buf display_lost_jump;
static volatile sig_atomic_t display_jump_armed;   // 1: window_wait can take the jump
static int display_lost;                           // 1: the X connection broke: no more calls on it
static int window_destroyed;                       // 1: an X error said the window is gone
static unsigned long x_window;                     // the window's X id

static int x_io_error(Display *d) {
    (void)d;
    display_lost = 1;
    if (display_jump_armed) siglongjmp(display_lost_jump, 1);
    return 0;   // the X library ends the process
}

static int x_error(Display *d, XErrorEvent *e) {
    (void)d;
    if ((e->error_code == BadWindow || e->error_code == BadDrawable) && x_window &&
        e->resourceid == x_window)
        window_destroyed = 1;
    return 0;
}

// Takes over the X library's handlers of errors and of a broken connection (after SDL has set
// its own: SDL puts back the one it found whenever it sets one of its own for a while).
static void display_watch(void) {
    display_lost = window_destroyed = 0;
    XSetErrorHandler(x_error);
    XSetIOErrorHandler(x_io_error);
}

// Says why there is no window. Returns 0.
static int no_window(const char *why) {
    fprintf(stderr,
            "pc98: cannot open the window: %s; run with --headless to run without "
            "one\n",
            why);
    return 0;
}

// Titles the window "PROGRAM - pc98" (program nullptr: the program named last), after what
// the last change of disks did when there was one ("B: ONE.FDI ejected - PROGRAM - pc98").
static void title_set(const char *program) {
    if (program) snprintf(win->title_program, sizeof win->title_program, "%s", program);
    const char *status = media_status();
    char title[sizeof win->title_program + MEDIA_STATUS_MAX + 16];
    snprintf(title, sizeof title, "%s%s%s%spc98", status, *status ? " - " : "", win->title_program,
             win->title_program[0] ? " - " : "");
    SDL_SetWindowTitle(win->window, title);
}

static void place_picture(void) {
    int w, h;
    SDL_GetWindowSize(win->window, &w, &h);
    win->rect = picture_place(w, h, win->aspect);
}

// The bars around a letterboxed picture: a dark grey, so that the edge of the machine's black
// screen shows.
enum { BAR_GREY = 0x30 };

// Draws frame rows y0 .. y1 - 1 through the renderer (all of it, bars included, when full is
// 1): only that band when the rest of the window still holds the last present (the software
// renderer draws into the window's own surface, which presents keep) and the picture is a
// whole multiple of the frame (each frame row is then a whole number of window rows, scaled
// as in a full draw); else the whole window.
static void renderer_present(int y0, int y1, int full) {
    const struct picture_rect *r = &win->rect;
    if (full || !win->surface_kept || r->w % FRAME_W || r->h % FRAME_H) {
        SDL_SetRenderDrawColor(win->renderer, BAR_GREY, BAR_GREY, BAR_GREY, 255);
        SDL_RenderClear(win->renderer);
        SDL_Rect dst = {r->x, r->y, r->w, r->h};
        SDL_RenderCopy(win->renderer, win->texture, nullptr, &dst);
    } else {
        int scale = r->h / FRAME_H;
        SDL_Rect src = {0, y0, FRAME_W, y1 - y0};
        SDL_Rect dst = {r->x, r->y + y0 * scale, r->w, (y1 - y0) * scale};
        SDL_RenderCopy(win->renderer, win->texture, &src, &dst);
    }
    SDL_RenderPresent(win->renderer);
}

// Opens the renderer and its texture (the default renderer, else the software one), with the
// whole frame uploaded. Returns 1, or 0 with SDL's error.
static int renderer_open(void) {
    win->renderer = SDL_CreateRenderer(win->window, -1, 0);
    if (!win->renderer) win->renderer = SDL_CreateRenderer(win->window, -1, SDL_RENDERER_SOFTWARE);
    if (!win->renderer) return 0;
    SDL_RendererInfo info;
    win->surface_kept =
        SDL_GetRendererInfo(win->renderer, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE);
    win->texture = SDL_CreateTexture(win->renderer, SDL_PIXELFORMAT_RGB888,
                                     SDL_TEXTUREACCESS_STREAMING, FRAME_W, FRAME_H);
    if (!win->texture) return 0;
    SDL_UpdateTexture(win->texture, nullptr, win->pixels, FRAME_W * sizeof win->pixels[0]);
    return 1;
}

// The window's own surface when frames can be drawn into it as they are (32-bit pixels of
// the frame's format: the X displays of 24 bits a pixel), else nullptr (other depths go through
// a renderer, which converts). After a resize SDL makes a new one at the next call.
static SDL_Surface *window_surface(void) {
    SDL_Surface *s = SDL_GetWindowSurface(win->window);
    return s && s->format->format == SDL_PIXELFORMAT_RGB888 ? s : nullptr;
}

// Draws frame rows y0 .. y1 - 1 into the window's own surface and shows only those rows of
// the window (all of it, bars included, when full is 1 or the surface is not the one drawn
// last). Returns 0 when the window has no such surface.
static int surface_present(int y0, int y1, int full) {
    SDL_Surface *s = window_surface();
    if (!s) return 0;
    if (s != win->drawn || s->w != win->drawn_w || s->h != win->drawn_h) full = 1;
    if (full) {
        y0 = 0;
        y1 = FRAME_H;
    }
    if (full) SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, BAR_GREY, BAR_GREY, BAR_GREY));
    int top, end;
    picture_draw((uint32_t *)s->pixels, s->w, s->h, s->pitch / 4, &win->rect, win->pixels, y0, y1,
                 &top, &end);
    if (full) {
        SDL_UpdateWindowSurface(win->window);
        win->drawn = s;
        win->drawn_w = s->w;
        win->drawn_h = s->h;
    } else if (end > top) {
        SDL_Rect band = {win->rect.x, top, win->rect.w, end - top};
        SDL_UpdateWindowSurfaceRects(win->window, &band, 1);
    }
    return 1;
}

// Shows frame rows y0 .. y1 - 1 (the whole window when full is 1). A window whose surface
// cannot be had any more (a failed resize) goes on through a renderer.
static void present(int y0, int y1, int full) {
    if (win->use_surface) {
        if (surface_present(y0, y1, full)) return;
        win->use_surface = 0;
        if (!renderer_open()) return;
        full = 1;
    }
    if (win->texture) renderer_present(y0, y1, full);
}

// Composes again the rows of the machine's frame that changed since the last look (all of
// them when full is 1), and uploads only that band of rows to the texture of a renderer.
// Returns 1 with the band in *y0 .. *y1 - 1 when something changed, else 0.
static int frame_refresh(int full, int *y0, int *y1) {
    if (!frame_update(machine, win->pixels, full, y0, y1)) return 0;
    SDL_Rect band = {0, *y0, FRAME_W, *y1 - *y0};
    if (win->texture)
        SDL_UpdateTexture(win->texture, &band, win->pixels + (size_t)*y0 * FRAME_W,
                          FRAME_W * sizeof win->pixels[0]);
    return 1;
}

// SDL's video drivers that show no window: SDL falls back on them when the display does not
// answer, and a run on one would wait for input nobody can give.
static int driver_shows_nothing(const char *driver) {
    return !driver || strcmp(driver, "offscreen") == 0 || strcmp(driver, "dummy") == 0 ||
        strcmp(driver, "evdev") == 0;
}

// Starts SDL's video on the display the environment names: an explicit SDL_VIDEODRIVER is the
// user's choice; otherwise only the drivers of WAYLAND_DISPLAY and DISPLAY are tried, and a
// driver that shows nothing is refused. Returns 1, or 0 with the message printed.
static int video_start(void) {
    const char *chosen = getenv("SDL_VIDEODRIVER");
    int explicit_driver = chosen && *chosen;
    const char *wayland = getenv("WAYLAND_DISPLAY"), *x11 = getenv("DISPLAY");
    int has_wayland = wayland && *wayland, has_x11 = x11 && *x11;
    if (!explicit_driver) {
        if (!has_wayland && !has_x11) return no_window("there is no display (DISPLAY is not set)");
        SDL_SetHint(SDL_HINT_VIDEODRIVER,
                    has_wayland && has_x11 ? "wayland,x11"
                        : has_wayland      ? "wayland"
                                           : "x11");
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        char why[512];
        if (explicit_driver) snprintf(why, sizeof why, "%s", SDL_GetError());
        else
            snprintf(why, sizeof why, "the display %s does not answer (%s)",
                     has_x11 ? x11 : wayland, SDL_GetError());
        return no_window(why);
    }
    if (!explicit_driver && driver_shows_nothing(SDL_GetCurrentVideoDriver())) {
        SDL_Quit();
        return no_window("there is no display that shows a window");
    }
    return 1;
}

// The scale of a new window: with WINDOW_SCALE_FIT the largest that fits the usable area of
// the first display (1 when it cannot be read); a scale asked for whose window does not fit
// that area is reduced to the largest that does, with a line that says so.
static int window_scale(int scale, int aspect) {
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return scale == WINDOW_SCALE_FIT ? 1 : scale;
    int fits = scale_to_fit(usable.w, usable.h, aspect);
    if (scale == WINDOW_SCALE_FIT) return fits;
    if (scale > fits)
        fprintf(stderr,
                "pc98: --scale %d makes a window of %dx%d, larger than the display's %dx%d: "
                "scale %d instead\n",
                scale, FRAME_W * scale, picture_height(aspect) * scale, usable.w, usable.h, fits);
    return scale > fits ? fits : scale;
}

int window_open(int scale, int aspect, char **command_line) {
    (void)command_line;   // this is the front end with the window: nothing to hand over
    if (scale < 0 || scale > WINDOW_SCALE_MAX) return no_window("the scale is out of range");
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");        // window_wait passes signals on
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");      // nearest neighbour
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");   // a waiting program may let it come
    if (!video_start()) return 0;
    win = (struct window_state *)calloc(1, sizeof *win);
    if (!win) {
        SDL_Quit();
        return no_window("out of memory");
    }
    win->aspect = aspect;
    scale = window_scale(scale, aspect);
    win->window =
        SDL_CreateWindow("pc98", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, FRAME_W * scale,
                         picture_height(aspect) * scale, SDL_WINDOW_RESIZABLE);
    if (win->window) {
        // frames go into the window's own surface, on the window system's frame buffer (no
        // 3D context: a present of a band then costs that band); else through a renderer
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        win->use_surface = window_surface() != nullptr;
        if (!win->use_surface) renderer_open();
    }
    if (!win->use_surface && !win->texture) {
        char why[256];
        snprintf(why, sizeof why, "%s", SDL_GetError());
        window_close();
        return no_window(why);
    }
    media_reset();
    title_set(nullptr);
    SDL_SysWMinfo wm;
    SDL_VERSION(&wm.version);
    if (SDL_GetWindowWMInfo(win->window, &wm) && wm.subsystem == SDL_SYSWM_X11) {
        win->has_x_fd = 1;
        win->x_fd = ConnectionNumber(wm.info.x11.display);
        x_window = (unsigned long)wm.info.x11.window;
        win->x_display = wm.info.x11.display;
        display_watch();
    }
    bell_init();
    win->last_x = win->last_y = -1;
    place_picture();
    present(0, FRAME_H, 1);
    SDL_StartTextInput();
    SDL_RaiseWindow(win->window);
    return 1;
}

static void wake_stop(void);

void window_close(void) {
    if (!win) return;
    wake_stop();
    // nothing of SDL's can be let go of on a broken connection, nor a window that another
    // client destroyed (the X library's own handler, which SDL puts back at its end, would
    // end pc98 on the error)
    if (display_lost || window_destroyed) {
        free(win);
        win = nullptr;
        return;
    }
    bell_close();
    if (win->texture) SDL_DestroyTexture(win->texture);
    if (win->renderer) SDL_DestroyRenderer(win->renderer);
    if (win->window) SDL_DestroyWindow(win->window);
    free(win);
    win = nullptr;
    SDL_Quit();
}

// --- input ---

// Gives the machine a live event (kind and the fields it uses, the others 0), and records it
// (--record). Returns 1, or 0 when the queue is full.
static int live_push(uint8_t kind, uint8_t button, uint16_t key, uint8_t shift, int x, int y,
                     uint32_t arg) {
    struct input_event ev;
    memset(&ev, 0, sizeof ev);
    ev.kind = kind;
    ev.button = button;
    ev.key = key;
    ev.shift = shift;
    ev.x = (int16_t)x;
    ev.y = (int16_t)y;
    ev.arg = arg;
    if (!input_push(&ev)) return 0;
    record_event(&ev, __atomic_load_n(&machine->poll_count, __ATOMIC_RELAXED));
    return 1;
}

static int live_event(uint8_t kind, uint32_t arg) {
    return live_push(kind, 0, 0, 0, 0, 0, arg);
}
static int live_key(uint16_t key_word, uint8_t shift) {
    return live_push(EV_KEY, 0, key_word, shift, 0, 0, 0);
}
static int live_move(int x, int y) {
    return live_push(EV_MOVE, 0, 0, 0, x, y, 0);
}

static int live_button(int which, int down) {
    return live_push(down ? EV_DOWN : EV_UP, (uint8_t)which, 0, 0, 0, 0, 0);
}

// Pushes the key named name (a key_lookup name or one character) with SHIFT and CTRL, and
// GRPH when grph is 1, in KANA mode while KANA lock is on.
static void push_key(const char *name, int shift, int ctrl, int grph) {
    uint16_t key_word;
    uint8_t shift_state;
    int mode = (win->kana_lock ? KEY_MODE_KANA : 0) | (grph ? KEY_MODE_GRPH : 0);
    if (key_lookup_mode(name, shift, ctrl, mode, &key_word, &shift_state))
        live_key(key_word, shift_state);
}

static int kana_lock_key(SDL_Scancode sc) {
    return sc == SDL_SCANCODE_INTERNATIONAL2 || sc == SDL_SCANCODE_LANG3 ||
        sc == SDL_SCANCODE_LANG4 || sc == SDL_SCANCODE_SCROLLLOCK;
}

// F11: the screen as a PNG in the current folder, named by the date and time
// (pc98-YYYYMMDD-HHMMSS.png, -2, -3 ... when that name is taken); the path goes to standard
// error.
static void screenshot_save(void) {
    char cwd[PATH_MAX], name[64], path[PATH_MAX + 80];
    if (!getcwd(cwd, sizeof cwd)) snprintf(cwd, sizeof cwd, ".");
    time_t now = time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);
    char stamp[32];
    strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    for (int n = 1; n < 1000; n++) {
        if (n == 1) snprintf(name, sizeof name, "pc98-%s.png", stamp);
        else snprintf(name, sizeof name, "pc98-%s-%d.png", stamp, n);
        snprintf(path, sizeof path, "%s/%s", cwd, name);
        if (access(path, F_OK) != 0) break;
    }
    host_message_line();
    if (frame_write_png(machine, path)) fprintf(stderr, "pc98: screenshot %s\n", path);
    else fprintf(stderr, "pc98: %s: cannot write the screenshot\n", path);
}

// Whether a window manager runs on the window's X display (one that says so as window managers
// of today do: _NET_SUPPORTING_WM_CHECK on the root window); 1 off X, where SDL's full screen
// is the system's.
static int window_manager_runs(void) {
    if (!win->x_display) return 1;
    Display *d = win->x_display;
    Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) return 0;
    Atom type = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char *data = nullptr;
    int got = XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type,
                                 &format, &n, &after, &data) == Success &&
        type == XA_WINDOW && n == 1;
    if (data) XFree(data);
    return got;
}

// Full screen without a window manager, which would have answered SDL's request: the window
// itself without its border over the whole display it is on, and back to its place.
static void own_fullscreen_set(int on) {
    if (on) {
        SDL_Rect b;
        if (SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(win->window), &b) != 0) return;
        SDL_GetWindowPosition(win->window, &win->windowed.x, &win->windowed.y);
        SDL_GetWindowSize(win->window, &win->windowed.w, &win->windowed.h);
        SDL_SetWindowBordered(win->window, SDL_FALSE);
        SDL_SetWindowPosition(win->window, b.x, b.y);
        SDL_SetWindowSize(win->window, b.w, b.h);
        SDL_RaiseWindow(win->window);
    } else {
        SDL_SetWindowSize(win->window, win->windowed.w, win->windowed.h);
        SDL_SetWindowPosition(win->window, win->windowed.x, win->windowed.y);
        SDL_SetWindowBordered(win->window, SDL_TRUE);
    }
    win->own_fullscreen = on;
}

// Alt+Return: full screen on the desktop's resolution, or back to the window; the picture
// then takes the largest scale that fits (place_picture), drawn whole.
static void fullscreen_toggle(void) {
    win->fullscreen = !win->fullscreen;
    if (win->own_fullscreen || (win->fullscreen && !window_manager_runs()))
        own_fullscreen_set(win->fullscreen);
    else SDL_SetWindowFullscreen(win->window, win->fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    place_picture();
    present(0, FRAME_H, 1);
}

// Alt+Shift+F1 ... F10: the drive keys of drives A to J (window_media.cpp). Returns 1 when k
// was one of them.
static int drive_key(const SDL_KeyboardEvent *k) {
    int sc = k->keysym.scancode, mod = k->keysym.mod;
    if (!(mod & KMOD_ALT) || !(mod & KMOD_SHIFT) || (mod & (KMOD_CTRL | KMOD_GUI)) ||
        sc < SDL_SCANCODE_F1 || sc > SDL_SCANCODE_F10)
        return 0;
    if (!k->repeat) {
        media_key(sc - SDL_SCANCODE_F1);
        title_set(nullptr);
    }
    return 1;
}

// The keys of the window itself, which the machine never sees: F11, Alt+Return and the drive
// keys. Returns 1 when k was one of them.
static int window_key(const SDL_KeyboardEvent *k) {
    if (drive_key(k)) return 1;
    if (k->keysym.scancode == SDL_SCANCODE_F11) {
        if (!k->repeat) screenshot_save();
        return 1;
    }
    if ((k->keysym.mod & KMOD_ALT) &&
        (k->keysym.scancode == SDL_SCANCODE_RETURN ||
         k->keysym.scancode == SDL_SCANCODE_KP_ENTER)) {
        if (!k->repeat) fullscreen_toggle();
        return 1;
    }
    return 0;
}

static void key_down(const SDL_KeyboardEvent *k) {
    if (window_key(k)) return;
    if (kana_lock_key(k->keysym.scancode)) {
        if (!k->repeat) win->kana_lock = !win->kana_lock;
        return;
    }
    int shift = (k->keysym.mod & KMOD_SHIFT) != 0, ctrl = (k->keysym.mod & KMOD_CTRL) != 0;
    int grph = (k->keysym.mod & KMOD_LALT) != 0;
    const char *name = host_key_name(k->keysym.scancode);
    char ch[2] = {0, 0};
    if (name && strcmp(name, "STOP") == 0) {
        if (!k->repeat) live_event(EV_STOP, 0);
        return;
    }
    if (!name && (ctrl || grph) && k->keysym.sym >= 0x20 && k->keysym.sym <= 0x7E) {
        ch[0] = (char)k->keysym.sym;
        name = ch;
    }
    if (name) push_key(name, shift, ctrl, grph);
}

// Text typed by the host's keyboard: each character a key of its own (key_lookup decides the
// SHIFT state the PC-9801 needs for it), a katakana the KANA-mode key or keys that type it.
// With CTRL or GRPH held key_down has sent the key.
static void text_input(const char *text) {
    if (SDL_GetModState() & (KMOD_CTRL | KMOD_LALT)) return;
    while (*text) {
        uint8_t codes[2];
        int kana_used = 0, n = kana_from_utf8(text, codes, &kana_used);
        for (int i = 0; i < n; i++) {
            char code[2] = {(char)codes[i], 0};
            push_key(code, 0, 0, 0);
        }
        if (n) {
            text += kana_used;
            continue;
        }
        size_t used;
        char ch[2] = {(char)host_text_char(text, &used), 0};
        text += used;
        if (ch[0]) push_key(ch, 0, 0, 0);
    }
}

// The host pointer at window position (wx, wy): moves the machine's pointer when the
// position it maps to has changed, and hides the host cursor over the picture.
static void pointer_at(int wx, int wy) {
    int x, y;
    picture_point(&win->rect, wx, wy, &x, &y);
    if (x != win->last_x || y != win->last_y) {
        if (live_move(x, y)) {
            win->last_x = x;
            win->last_y = y;
        }
    }
    int over = wx >= win->rect.x && wx < win->rect.x + win->rect.w && wy >= win->rect.y &&
        wy < win->rect.y + win->rect.h;
    if (over != win->cursor_hidden) {
        SDL_ShowCursor(over ? SDL_DISABLE : SDL_ENABLE);
        win->cursor_hidden = over;
    }
}

// A button pressed or let go. The change is followed by BUTTON_HOLD_POLLS idle polls, so a
// press and release that reach the window together (a touchpad's tap, a quick click) is
// still seen by a program that reads the buttons in only one of the polls of its loop.
static void button(const SDL_MouseButtonEvent *b) {
    int which = b->button == SDL_BUTTON_LEFT ? 0 : b->button == SDL_BUTTON_RIGHT ? 1 : -1;
    if (which < 0) return;
    pointer_at(b->x, b->y);
    int down = b->state == SDL_PRESSED;
    if (((win->held >> which) & 1) == down) return;
    if (live_button(which, down)) {
        win->held ^= (uint8_t)(1u << which);
        live_event(EV_IDLE, BUTTON_HOLD_POLLS);
    }
}

// The window lost the keyboard and pointer: buttons still held are let go, so that the
// program does not see a button held for ever.
static void buttons_release(void) {
    for (int which = 0; which < 2; which++)
        if (((win->held >> which) & 1) && live_button(which, 0)) {
            win->held &= (uint8_t) ~(1u << which);
            live_event(EV_IDLE, BUTTON_HOLD_POLLS);
        }
}

// --- the wake ---

struct wake_state {
    int fd;             // the eventfd the loop polls; -1: no wake (every tick looks)
    pthread_t thread;   // the watcher
    uint32_t armed;     // 1: the watcher tells the next settled screen (a futex word)
    uint32_t stop;      // 1: the watcher ends
    uint32_t seen;      // the settled count when the watcher started
};

static struct wake_state wake = {-1, {}, 0, 0, 0};

static long futex_private(uint32_t *word, int op, uint32_t val) {
    return syscall(SYS_futex, word, op | FUTEX_PRIVATE_FLAG, val, nullptr, nullptr, 0);
}

// The watcher: while armed, sleeps until the program has settled a change of the screen, then
// disarms itself and writes the eventfd.
static void *wake_watch(void *arg) {
    (void)arg;
    uint32_t seen = wake.seen;
    while (!__atomic_load_n(&wake.stop, __ATOMIC_ACQUIRE)) {
        if (!__atomic_load_n(&wake.armed, __ATOMIC_ACQUIRE)) {
            futex_private(&wake.armed, FUTEX_WAIT, 0);
            continue;
        }
        uint32_t settled = screen_settled_wait(machine, seen);
        if (settled == seen) continue;
        seen = settled;
        __atomic_store_n(&wake.armed, 0, __ATOMIC_RELEASE);
        uint64_t one = 1;
        if (write(wake.fd, &one, sizeof one) < 0) {
            // a full counter: the loop has a wake to read already
        }
    }
    return nullptr;
}

// Starts the watcher (on X only, where the loop polls), with every signal blocked in it: the
// signals pc98 passes on come to the loop. Called before the loop composes its first frame:
// whatever is settled after that wakes it. Without an eventfd or a thread there is no wake.
static void wake_start(void) {
    if (!win->has_x_fd || wake.fd >= 0) return;
    wake.fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake.fd < 0) return;
    wake.armed = 1;
    wake.stop = 0;
    wake.seen = __atomic_load_n(&machine->screen_settled, __ATOMIC_ACQUIRE);
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    int started = pthread_create(&wake.thread, nullptr, wake_watch, nullptr) == 0;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (!started) {
        close(wake.fd);
        wake.fd = -1;
    }
}

// Takes a wake the watcher has written. Returns 1 when there was one.
static int wake_take(void) {
    uint64_t n;
    return wake.fd >= 0 && read(wake.fd, &n, sizeof n) == (ssize_t)sizeof n;
}

// Lets the watcher tell the next settled screen (after the loop has composed).
static void wake_rearm(void) {
    if (wake.fd < 0) return;
    __atomic_store_n(&wake.armed, 1, __ATOMIC_RELEASE);
    futex_private(&wake.armed, FUTEX_WAKE, 1);
}

// Ends the watcher. Its sleep is ended again until it has gone: a wake given just before it
// went to sleep would not reach it.
static void wake_stop(void) {
    if (wake.fd < 0) return;
    __atomic_store_n(&wake.stop, 1, __ATOMIC_RELEASE);
    for (;;) {
        __atomic_store_n(&wake.armed, 1, __ATOMIC_RELEASE);
        futex_private(&wake.armed, FUTEX_WAKE, 1);
        screen_settled_wake(machine);
        struct timespec until;
        clock_gettime(CLOCK_REALTIME, &until);
        until.tv_nsec += 10000000;
        if (until.tv_nsec >= 1000000000) {
            until.tv_sec++;
            until.tv_nsec -= 1000000000;
        }
        if (pthread_timedjoin_np(wake.thread, nullptr, &until) == 0) break;
    }
    close(wake.fd);
    wake.fd = -1;
}

// --- the loop ---

struct wait_state {
    int redraw;            // 1: present again (exposed, resized)
    int quiet;             // ticks in a row with no change and no event
    int close_signal;      // the signal the program is asked to stop for, 0: none asked
    int woken;             // 1: the program has settled a change that is not composed yet
    uint64_t busy_since;   // the tick that found the program drawing unsettled, 0: none
    uint64_t last_frame;   // when a frame was last presented
    int left_over;         // 1: the last look left a mark behind (see marks_left)
};

static volatile sig_atomic_t pending_signal;

static void note_signal(int sig) {
    pending_signal = sig;
}

// Files or a text dropped onto the window (SDL reads the X drag and drop protocol and gives
// each file:// URI of the drop's list as a path): into drives, by window_media.cpp.
static void drop(const SDL_DropEvent *d) {
    switch (d->type) {
    case SDL_DROPBEGIN: media_drop_begin(); break;
    case SDL_DROPFILE: media_drop_file(d->file); break;
    case SDL_DROPTEXT: media_drop_text(); break;
    case SDL_DROPCOMPLETE:
        media_drop_end();
        title_set(nullptr);
        break;
    default: break;
    }
    SDL_free(d->file);
}

// Handles one SDL event.
static void handle(const SDL_Event *e, struct wait_state *w) {
    w->quiet = 0;
    switch (e->type) {
    case SDL_QUIT: w->close_signal = SIGTERM; break;
    case SDL_KEYDOWN: key_down(&e->key); break;
    case SDL_TEXTINPUT: text_input(e->text.text); break;
    case SDL_MOUSEMOTION: pointer_at(e->motion.x, e->motion.y); break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: button(&e->button); break;
    case SDL_DROPBEGIN:
    case SDL_DROPFILE:
    case SDL_DROPTEXT:
    case SDL_DROPCOMPLETE: drop(&e->drop); break;
    case SDL_WINDOWEVENT:
        switch (e->window.event) {
        case SDL_WINDOWEVENT_CLOSE: w->close_signal = SIGTERM; break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            place_picture();
            w->redraw = 1;
            break;
        case SDL_WINDOWEVENT_EXPOSED: w->redraw = 1; break;
        case SDL_WINDOWEVENT_FOCUS_LOST: buttons_release(); break;
        default: break;
        }
        break;
    default: break;
    }
}

// The program field of the machine into win->program_seen. Returns 1 when it has changed
// since the last look.
static int program_changed(void) {
    char now[sizeof win->program_seen];
    memcpy(now, machine->program, sizeof now);
    now[sizeof now - 1] = 0;
    if (strcmp(now, win->program_seen) == 0) return 0;
    memcpy(win->program_seen, now, sizeof now);
    return 1;
}

void window_name(const char *program) {
    if (!win) return;
    title_set(program);
    // what the field holds now is the name of the program that ran last on a kept machine
    // (or nothing): the title follows the field only from its next change (an exec)
    program_changed();
}

// Whether a mark is set, just after a look has taken them all: a write that met the look on a
// row already marked. Such a write counts no change (its row was marked) and so settles none:
// the next tick looks for it.
static int marks_left(void) {
    if (__atomic_load_n(&machine->dirty_screen, __ATOMIC_RELAXED)) return 1;
    for (int y = 0; y < SCREEN_ROWS; y++)
        if (__atomic_load_n(&machine->dirty_rows[y], __ATOMIC_RELAXED)) return 1;
    return 0;
}

// Whether the loop looks at the machine's marks now: at every tick without a wake; with one,
// when the program has settled a change (woken: from a frame interval after the last frame
// on), when a tick has found it drawing unsettled and it still is a frame interval later, or
// at the tick after a look that left a mark behind.
static int frame_due(struct wait_state *w, uint64_t now) {
    if (wake.fd < 0 || w->left_over) return 1;
    if (w->woken) return now >= w->last_frame + WINDOW_TICK_MS;
    if (__atomic_load_n(&machine->screen_seq, __ATOMIC_ACQUIRE) ==
        __atomic_load_n(&machine->screen_settled, __ATOMIC_ACQUIRE)) {
        w->busy_since = 0;   // settled: the wake brings it
        return 0;
    }
    if (!w->busy_since) {
        w->busy_since = now;
        return 0;
    }
    return now >= w->busy_since + WINDOW_TICK_MS;
}

// What the loop does at the display rate and at a wake: the title, the bell, and a frame if
// one is due and the screen changed. A frame or a bell keeps the loop at the display rate.
static void tick(struct wait_state *w, uint64_t now) {
    if (program_changed()) title_set(win->program_seen);
    // the recording's live events count from the poll at which the script was used up
    if (__atomic_load_n(&machine->queue_head, __ATOMIC_ACQUIRE) ==
        __atomic_load_n(&machine->queue_tail, __ATOMIC_ACQUIRE))
        record_start(__atomic_load_n(&machine->poll_count, __ATOMIC_RELAXED));
    int rang = bell_update(machine->bell_count, now);
    // every change to what the screen shows marks its rows: the marks are all there is to see
    int y0 = 0, y1 = 0, changed = 0;
    if (w->redraw || frame_due(w, now)) {
        changed = frame_refresh(0, &y0, &y1);
        w->left_over = wake.fd >= 0 && marks_left();
        w->busy_since = 0;
        if (w->woken) wake_rearm();
        w->woken = 0;
    }
    if (w->redraw) present(0, FRAME_H, 1);
    else if (changed) present(y0, y1, 0);
    w->redraw |= changed;
    if (w->redraw) w->last_frame = now;
    if (w->redraw || rang) {
        w->quiet = 0;
    } else if (w->quiet < WINDOW_QUIET_TICKS) {
        w->quiet++;
    }
    w->redraw = 0;
}

// Sleeps until the window system has input for the window, the watcher has written its wake
// (taken into w->woken), timeout_ms has passed or a signal has come. The caller has taken
// every event SDL had (SDL_PollEvent until none), so nothing waits unread in the X library. On
// X the loop waits on the X connection itself, not in SDL_WaitEventTimeout: while SDL waits,
// each event it reads makes it send a wake-up message to the window over a second X
// connection of its own, and one still on its way when the window is destroyed fails there
// (BadWindow), which ends the process with an X error when SDL closes that connection.
static void events_wait(int timeout_ms, struct wait_state *w) {
    if (win->has_x_fd) {
        struct pollfd p[2] = {{win->x_fd, POLLIN, 0}, {wake.fd, POLLIN, 0}};
        if (poll(p, wake.fd >= 0 ? 2 : 1, timeout_ms) > 0 && (p[1].revents & POLLIN) && wake_take())
            w->woken = 1;
    } else {
        SDL_WaitEventTimeout(nullptr, timeout_ms);
    }
}

// Asks the program to stop for the signal asked for (stop.cpp ends it when it outlives the
// grace).
static void program_end(const struct wait_state *w) {
    if (w->close_signal) stop_ask(w->close_signal);
}

// The end of a run whose display is gone: the program ended as a closed window ends it, without
// a call on the display. Returns the wait's result as waitpid's, status in *status.
static pid_t program_end_without_display(pid_t pid, int *status) {
    stop_ask_said(SIGTERM);
    pid_t r;
    do r = waitpid(pid, status, 0);
    while (r < 0 && errno == EINTR);
    return r;
}

int window_wait(pid_t pid, int *lost) {
    struct passed_signals saved;
    pending_signal = 0;
    passed_signals_catch(note_signal, &saved);
    *lost = 0;

    static struct wait_state w;
    w = {1, 0, 0, 0, 0, 0, 0};
    bell_reset(machine->bell_count);
    wake_start();
    int y0, y1;
    frame_refresh(1, &y0, &y1);

    static int status;
    static pid_t r;
    status = 0;
    r = 0;
    static uint64_t next_tick;
    next_tick = 0;
    if (sigsetjmp(display_lost_jump, 0)) {
        display_jump_armed = 0;
        host_message_line();
        fprintf(stderr, "pc98: the connection to the display %s was lost: the program is ended\n",
                getenv("DISPLAY") ? getenv("DISPLAY") : "");
        *lost = 1;
        r = program_end_without_display(pid, &status);
        wake_stop();
        passed_signals_restore(&saved);
        input_close();
        window_close();
        return wait_exit_status(r, status);
    }
    display_jump_armed = 1;
    for (;;) {
        if (window_destroyed && !w.close_signal) {
            host_message_line();
            fprintf(stderr,
                    "pc98: the window was destroyed by another program: the program is "
                    "ended\n");
            *lost = 1;
            stop_ask_said(SIGTERM);
            w.close_signal = SIGTERM;
        }
        SDL_Event e;
        while (SDL_PollEvent(&e)) handle(&e, &w);
        if (pending_signal) {
            w.close_signal = pending_signal;
            pending_signal = 0;
        }
        uint64_t now = SDL_GetTicks64();
        if (w.quiet == 0 && next_tick > now + WINDOW_TICK_MS) next_tick = now + WINDOW_TICK_MS;
        // a settled change is shown at once, or a frame interval after the frame before
        if (w.woken && next_tick > w.last_frame + WINDOW_TICK_MS)
            next_tick = w.last_frame + WINDOW_TICK_MS;
        program_end(&w);
        r = waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR)) break;
        if (now >= next_tick) {
            tick(&w, now);
            next_tick =
                now + (w.quiet >= WINDOW_QUIET_TICKS ? (int)WINDOW_QUIET_MS : (int)WINDOW_TICK_MS);
            continue;   // a present may have read events into the X library: take them first
        }
        events_wait((int)(next_tick - now), &w);
    }
    display_jump_armed = 0;
    wake_stop();
    passed_signals_restore(&saved);
    input_close();
    window_close();
    return wait_exit_status(r, status);
}
