#include "boot/server/boot_file_cache.h"

#include "boot/server/file_watch.h"
#include "boot/server/key_index.h"
#include "boot/server/request_handler.h"
#include "platform/owners/owners.h"

#include <dirent.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace {

// One file's path and its size (or -1), in one block.
struct boot_file_size {
    long size;
    char path[1];       // NUL-terminated, allocated to fit
};

// Looks names up without making a string of each.
struct text_hash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
using name_set = std::unordered_set<std::string, text_hash, std::equal_to<>>;

struct boot_file_sizes {
    uint64_t generation = 0;   // of the file watch all this was found in
    std::unordered_map<std::string, name_set, text_hash, std::equal_to<>> listings;  // by directory
    key_index files;           // boot_file_size blocks of named files, by path
};

boot_file_sizes cache;

int same_path(const void *key, const void *element)
{
    return std::strcmp(static_cast<const boot_file_size *>(element)->path,
                       static_cast<const char *>(key)) == 0;
}

// The names dir holds (none for a directory that is not there); false when
// it cannot be read whole.
bool read_names(const std::string &dir, name_set &names)
{
    dir_owner d(opendir(dir.c_str()));
    if (!d)
        return errno == ENOENT || errno == ENOTDIR;
    errno = 0;
    while (const dirent *e = readdir(d.get()))
        names.emplace(e->d_name);
    return errno == 0;
}

// What a watched look-up of path found, kept for the generation.
long keep(const char *path, size_t length, uint32_t hash, int watched, const struct stat &st)
{
    long size = watched == watch_found ? public_size_of(st) : -1;
    auto *kept = static_cast<boot_file_size *>(std::malloc(offsetof(boot_file_size, path) + length + 1));
    if (kept) {
        kept->size = size;
        std::memcpy(kept->path, path, length + 1);
        if (key_index_add(&cache.files, hash, kept) < 0)
            std::free(kept);
    }
    return size;
}

} // namespace

long cached_public_size(const char *path)
{
    file_watch &w = server_file_watch();
    if (cache.generation != w.generation) {
        cache.listings.clear();
        key_index_clear(&cache.files, std::free);
        cache.generation = w.generation;
    }
    std::string_view whole(path);
    size_t slash = whole.rfind('/');
    if (slash == std::string_view::npos)
        return public_file_size(path);
    std::string_view dir = slash ? whole.substr(0, slash) : std::string_view("/");
    std::string_view name = whole.substr(slash + 1);

    auto listed = cache.listings.find(dir);
    if (listed != cache.listings.end() && !listed->second.count(name))
        return -1;
    uint32_t hash = key_hash(reinterpret_cast<const uint8_t *>(path), whole.size());
    if (auto *known = static_cast<boot_file_size *>(key_index_find(&cache.files, hash, same_path, path)))
        return known->size;
    struct stat st;
    int watched = file_watch_add(w, path, &st);
    if (watched == watch_refused)
        return public_file_size(path);
    // The first look into this directory in the generation: with the path
    // watched, the directory's names are read.
    if (listed == cache.listings.end()) {
        name_set names;
        if (read_names(std::string(dir), names))
            cache.listings.emplace(std::string(dir), std::move(names));
    }
    return keep(path, whole.size(), hash, watched, st);
}
