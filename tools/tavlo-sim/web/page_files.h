// The web page's files (tools/tavlo-sim/web/), compiled into tavlo-sim at build time by
// web/embed.cmake: the page itself at "/", the others at "/NAME".
#pragma once

#include <cstddef>

namespace tavlosim {

struct WebAsset {
    const char *path;
    const char *type;  // the Content-Type
    const unsigned char *data;
    size_t size;
};

extern const WebAsset kWebAssets[];
extern const size_t kWebAssetCount;

}  // namespace tavlosim
