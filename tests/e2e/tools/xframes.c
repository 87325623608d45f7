/* Counts the frames a program shows in an X window, seen from outside it:
 * every buffer swap draws the window, and the X server's DAMAGE extension
 * reports each drawing. Waits until the window has been drawn COUNT times
 * (exit 0), the time runs out (exit 1) or the window is gone (exit 3).
 * Drawings less than a millisecond apart are counted as one, so a frame
 * that reaches the server in pieces is never counted twice.
 * Usage: xframes WINDOW-ID COUNT TIMEOUT-MS */
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static int windowGone = 0;

static int noteErrors(Display* display, XErrorEvent* error) {
    (void)display;
    if (error->error_code == BadWindow || error->error_code == BadDrawable) windowGone = 1;
    return 0;
}

static double nowMs(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1000.0 + (double)t.tv_nsec / 1e6;
}

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: xframes WINDOW-ID COUNT TIMEOUT-MS\n");
        return 2;
    }
    Display* display = XOpenDisplay(NULL);
    if (display == NULL) {
        fprintf(stderr, "xframes: cannot open the display\n");
        return 2;
    }
    int eventBase = 0, errorBase = 0;
    if (!XDamageQueryExtension(display, &eventBase, &errorBase)) {
        fprintf(stderr, "xframes: the X server has no DAMAGE extension\n");
        return 2;
    }
    XSetErrorHandler(noteErrors);
    const Window window = (Window)strtoul(argv[1], NULL, 0);
    const long count = strtol(argv[2], NULL, 10);
    const double deadline = nowMs() + atof(argv[3]);
    /* Told when the window goes away. */
    XSelectInput(display, window, StructureNotifyMask);
    const Damage damage = XDamageCreate(display, window, XDamageReportNonEmpty);
    XSync(display, False);
    if (windowGone) return 3;

    long frames = 0;
    double lastReport = -1e9;
    const int fd = ConnectionNumber(display);
    while (frames < count) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == DestroyNotify) return 3;
            if (event.type != eventBase + XDamageNotify) continue;
            /* Take the reported area away, so that the next drawing is
             * reported again. */
            XDamageSubtract(display, damage, None, None);
            const double at = nowMs();
            if (at - lastReport >= 1.0) ++frames;
            lastReport = at;
        }
        if (windowGone) return 3;
        if (frames >= count) break;
        const double left = deadline - nowMs();
        if (left <= 0) return 1;
        struct pollfd wait = {fd, POLLIN, 0};
        poll(&wait, 1, left < 100 ? (int)left + 1 : 100);
    }
    XDamageDestroy(display, damage);
    XCloseDisplay(display);
    return 0;
}
