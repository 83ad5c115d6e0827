// Files that get their name only once they are ready (a new kept machine, a recording): made
// with no name in the folder of the name they are to have (O_TMPFILE), and linked into place,
// so that a pc98 killed before leaves no name behind. Where the file system has no O_TMPFILE,
// the file is made under a temporary name beside the name (NAME.XXXXXX), which only a pc98
// killed before the placing leaves.
//
// Sections: making; placing.
#include "pc98/pc98.h"
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

// --- making ---

int new_file_make(struct new_file *f, const char *path, mode_t mode, int flags) {
    f->fd = -1;
    f->nameless = 0;
    if (snprintf(f->temp, sizeof f->temp, "%s.XXXXXX", path) >= (int)sizeof f->temp) {
        errno = ENAMETOOLONG;
        return 0;
    }
    char folder[sizeof f->temp];
    snprintf(folder, sizeof folder, "%s", path);
    char *slash = strrchr(folder, '/');
    if (!slash) strcpy(folder, ".");
    else slash[slash == folder] = 0;   // "/m98" keeps its "/"
    f->fd = open(folder, O_TMPFILE | O_RDWR | flags, 0600);
    f->nameless = f->fd >= 0;
    if (f->nameless) snprintf(f->temp, sizeof f->temp, "/proc/self/fd/%d", f->fd);
    else f->fd = mkostemp(f->temp, flags);
    if (f->fd < 0) return 0;
    mode_t mask = umask(0);   // the mode a new file of open's would have
    umask(mask);
    if (fchmod(f->fd, mode & ~mask) == 0) return 1;
    int saved = errno;
    new_file_drop(f);
    close(f->fd);
    f->fd = -1;
    errno = saved;
    return 0;
}

// --- placing ---

// Links the file under path; fails with EEXIST when path exists.
static int link_as(const struct new_file *f, const char *path) {
    if (f->nameless) return linkat(AT_FDCWD, f->temp, AT_FDCWD, path, AT_SYMLINK_FOLLOW) == 0;
    return link(f->temp, path) == 0;
}

int new_file_place(struct new_file *f, const char *path, int replace) {
    if (link_as(f, path)) {
        new_file_drop(f);
        return 1;
    }
    if (errno != EEXIST || !replace) return 0;
    // an old file under the name is replaced in one rename: the new one first takes a
    // temporary name beside it (the fallback's own, or a new one)
    if (f->nameless) {
        char temp[sizeof f->temp];
        for (int tries = 0; tries < 100; tries++) {
            unsigned tag = ((unsigned)getpid() * 2654435761u + (unsigned)tries) & 0xFFFFFF;
            if (snprintf(temp, sizeof temp, "%s.%06X", path, tag) >= (int)sizeof temp) {
                errno = ENAMETOOLONG;
                return 0;
            }
            if (link_as(f, temp)) break;
            if (errno != EEXIST) return 0;
            temp[0] = 0;
        }
        if (!temp[0]) return 0;
        snprintf(f->temp, sizeof f->temp, "%s", temp);
        f->nameless = 0;
    }
    if (rename(f->temp, path) != 0) return 0;
    f->temp[0] = 0;
    return 1;
}

void new_file_drop(struct new_file *f) {
    if (!f->nameless && f->temp[0]) unlink(f->temp);
    f->temp[0] = 0;
}
