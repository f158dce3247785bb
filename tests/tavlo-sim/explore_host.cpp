// A host for the explorer's tests: a menu of status screens that it polls for keys, with
// a fault behind some paths. On the menu "1" leads to a second screen, where "3" twice in
// a row crashes the host and "back" returns; "2" leads to a screen that no key leaves;
// "9" to a screen whose text is cut and marks of HTML; "ok" ends the host with 0 and
// "cancel" with 4. With the argument "plain" it shows one screen and ends; with "forever"
// it shows one and never ends, nor reads a key.
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "tavlo.h"

namespace {

enum class Shown { Menu, Second, Stuck, Long };

void show(CTavlo &ui, Shown screen) {
    const char *menu[] = {"Menu", "1 next, 2 stuck", "9 long, ok end"};
    const char *marks[] = {"<b>Marks & \"quotes\"</b>",
                           "A line that is far too long to fit on the glass of the panel"};
    switch (screen) {
    case Shown::Menu:
        return ui.ShowInfo(menu, 3);
    case Shown::Second:
        return ui.ShowUpgradingFailedInfo("Press 3 twice", 3);
    case Shown::Stuck:
        return ui.DispNoticeInfo("Stuck here");
    case Shown::Long:
        return ui.ShowInfo(marks, 2);
    }
}

// Where the key leads from the screen, or -1 to end with 0, -2 to end with 4.
int next_screen(Shown screen, int key, int before) {
    switch (screen) {
    case Shown::Menu:
        if (key == TAVLO_KEY_OK) return -1;
        if (key == TAVLO_KEY_CANCEL) return -2;
        if (key == 1) return static_cast<int>(Shown::Second);
        if (key == 2) return static_cast<int>(Shown::Stuck);
        if (key == 9) return static_cast<int>(Shown::Long);
        break;
    case Shown::Second:
        if (key == 3 && before == 3) abort();  // a crash that no sanitizer turns into an exit
        if (key == TAVLO_KEY_BACKSPACE) return static_cast<int>(Shown::Menu);
        break;
    case Shown::Long:
        if (key == TAVLO_KEY_BACKSPACE) return static_cast<int>(Shown::Menu);
        break;
    case Shown::Stuck:
        break;
    }
    return static_cast<int>(screen);
}

}  // namespace

int main(int argc, char **argv) {
    CTavlo ui;
    ui.Init();
    if (argc > 1 && strcmp(argv[1], "forever") == 0) {
        ui.DispNoticeInfo("Forever");
        for (;;) usleep(1000000);
    }
    if (argc > 1) {
        ui.DispNoticeInfo("Plain");
        usleep(2000000);
        return 0;
    }
    Shown screen = Shown::Menu;
    show(ui, screen);
    int before = 0;
    for (;;) {
        const int key = ui.GetKeyPressed();
        if (key == 0) {
            usleep(200000);  // the poll of a status screen: five times a second
            continue;
        }
        const int next = next_screen(screen, key, before);
        if (next < 0) return next == -1 ? 0 : 4;
        before = key;
        if (next != static_cast<int>(screen)) {
            screen = static_cast<Shown>(next);
            before = 0;
            show(ui, screen);
        }
    }
}
