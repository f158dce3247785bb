// What the simulator knows of the board: the device paths, the misc driver's requests and
// the two shell commands of the library, as the board's software spells them.
#pragma once

#include <dlfcn.h>

#include <cstdint>

namespace devsim {
namespace device {

constexpr const char *kFbPath = "/dev/fb0";
constexpr const char *kRefreshPath = "/proc/glcd/refresh";
constexpr const char *kMiscPath = "/dev/misc0";

// The input layer's event nodes, /dev/input/event0 to event31: the keypad is on event0
// unless it was plugged in again elsewhere, and another device may be on one of them.
constexpr int kEventNodes = 32;
struct EventNodePaths {
    char path[kEventNodes][sizeof "/dev/input/event99"] = {};
    constexpr EventNodePaths() {
        for (int node = 0; node < kEventNodes; ++node) {
            const char prefix[] = "/dev/input/event";
            int i = 0;
            for (; prefix[i] != '\0'; ++i) path[node][i] = prefix[i];
            if (node >= 10) path[node][i++] = static_cast<char>('0' + node / 10);
            path[node][i] = static_cast<char>('0' + node % 10);
        }
    }
};
inline constexpr EventNodePaths kEventNodePaths{};
constexpr const char *kKeypadPath = kEventNodePaths.path[0];
// The device paths but the event nodes after the first.
constexpr const char *kPaths[] = {kFbPath, kRefreshPath, kMiscPath, kKeypadPath};

// The panel's refresh through the shell, and the version text, read with popen (the
// trailing space is the board software's own).
constexpr const char *kRefreshCommand = "echo \"1\" >/proc/glcd/refresh";
constexpr const char *kVersionCommand = "cat /proc/misc/hwver ";
constexpr const char *kDefaultVersion = "1.0.0.0.0.0.0.0\n";

// The misc driver's requests: reads take an int32_t pointer, writes the value itself.
constexpr unsigned long kGetLed = 0x80044D08;
constexpr unsigned long kSetLed = 0x40044D07;
constexpr unsigned long kGetBacklight = 0x80044D0A;
constexpr unsigned long kSetBacklight = 0x40044D09;
constexpr unsigned long kSetExtLed = 0x40044D11;

// The key that the library's reader stored last, read through its exported variable (0
// when the program has no library).
inline int32_t last_key() {
    static auto *key = static_cast<int32_t *>(dlsym(RTLD_DEFAULT, "g_last_key"));
    return key ? __atomic_load_n(key, __ATOMIC_SEQ_CST) : 0;
}

}  // namespace device
}  // namespace devsim
