/* Watches one pixel of an X window, far more often than a screenshot can,
 * so that a change lasting a fraction of a second (a cross-fade) is seen on
 * its way. Prints "ready" after the first sample, then every colour the
 * pixel takes, one "R G B" line per change, until the pixel comes within a
 * tolerance of the target colour (exit 0) or the time runs out (exit 1).
 * Usage: xwatch WINDOW-ID X Y R G B TOLERANCE TIMEOUT-MS */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static int ignoreErrors(Display* display, XErrorEvent* error) {
    (void)display;
    (void)error;
    return 0;
}

static unsigned channel(unsigned long pixel, unsigned long mask) {
    if (mask == 0) return 0;
    while ((mask & 1) == 0) {
        mask >>= 1;
        pixel >>= 1;
    }
    return (unsigned)((pixel & mask) * 255 / mask);
}

static double nowMs(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1000.0 + (double)t.tv_nsec / 1e6;
}

static int within(int a, int b, int tolerance) { return abs(a - b) <= tolerance; }

int main(int argc, char** argv) {
    if (argc != 9) {
        fprintf(stderr, "usage: xwatch WINDOW-ID X Y R G B TOLERANCE TIMEOUT-MS\n");
        return 2;
    }
    Display* display = XOpenDisplay(NULL);
    if (display == NULL) {
        fprintf(stderr, "xwatch: cannot open the display\n");
        return 2;
    }
    XSetErrorHandler(ignoreErrors);
    Window window = (Window)strtoul(argv[1], NULL, 0);
    int x = atoi(argv[2]), y = atoi(argv[3]);
    int target[3] = {atoi(argv[4]), atoi(argv[5]), atoi(argv[6])};
    int tolerance = atoi(argv[7]);
    double deadline = nowMs() + atof(argv[8]);
    int last[3] = {-1, -1, -1};
    int ready = 0;
    struct timespec pause = {0, 1000000};
    while (nowMs() < deadline) {
        XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
        if (image != NULL) {
            unsigned long pixel = XGetPixel(image, 0, 0);
            int rgb[3] = {(int)channel(pixel, image->red_mask),
                          (int)channel(pixel, image->green_mask),
                          (int)channel(pixel, image->blue_mask)};
            XDestroyImage(image);
            if (!ready) {
                printf("ready\n");
                ready = 1;
            }
            if (rgb[0] != last[0] || rgb[1] != last[1] || rgb[2] != last[2]) {
                printf("%d %d %d\n", rgb[0], rgb[1], rgb[2]);
                last[0] = rgb[0], last[1] = rgb[1], last[2] = rgb[2];
            }
            fflush(stdout);
            if (within(rgb[0], target[0], tolerance) && within(rgb[1], target[1], tolerance) &&
                within(rgb[2], target[2], tolerance)) {
                XCloseDisplay(display);
                return 0;
            }
        }
        nanosleep(&pause, NULL);
    }
    XCloseDisplay(display);
    return 1;
}
