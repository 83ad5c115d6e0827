// Disk images in pc98: attaching an image as a drive for a run (locked for the run, its
// journal completed, its file system checked), and `pc98 image` to make, list, copy out, copy
// in and convert images without a run.
//
// An image that a run may change is that run's alone: the run holds an exclusive flock on the
// image file through a descriptor its programs inherit (as the kept machine's lock), so a
// second run or a `pc98 image` command on the same image is refused at once with a message.
// Runs that attach an image read-only (`:ro`, `pc98 image dir` and `get`) share it.
//
// Sections: messages; attaching; pc98 image new; dir, get and put; convert; the command.
#include "pc98/pc98.h"
#include "machine/disk_image.h"
#include "machine/dos.h"
#include "machine/dos_errors.h"
#include "machine/dos_image.h"
#include "machine/fat.h"
#include "machine/host_calls.h"
#include "machine/machine.h"
#include <algorithm>
#include <ctype.h>
#include <dirent.h>
#include <string>
#include <vector>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// --- messages ---
__attribute__((format(printf, 1, 2))) static int fail(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    fputs("pc98: ", stderr);
    vfprintf(stderr, fmt, ap);
    fputc('\n', stderr);
    va_end(ap);
    return 0;
}

// --- attaching ---
// Splits "FILE" or "FILE@N" into the image's absolute path and the partition. Returns 1 when
// it names a regular file, else 0 (no message: the text may name a folder).
int image_name_split(const char *text, char *file, size_t n, int *partition) {
    struct stat st;
    *partition = 0;
    char path[PATH_MAX];
    snprintf(path, sizeof path, "%s", text);
    if (stat(path, &st) != 0) {
        char *at = strrchr(path, '@');
        if (!at || !at[1]) return 0;
        for (const char *d = at + 1; *d; d++)
            if (!isdigit((unsigned char)*d)) return 0;
        long part = strtol(at + 1, nullptr, 10);
        if (part < 1 || part > 16) return 0;
        *at = 0;
        if (stat(path, &st) != 0) return 0;
        *partition = (int)part;
    }
    if (!S_ISREG(st.st_mode)) return 0;
    char real[PATH_MAX];
    if (!realpath(path, real) || strlen(real) >= n) return 0;
    strcpy(file, real);
    return 1;
}

int image_names_image(const char *text) {
    char file[PATH_MAX];
    int partition;
    return image_name_split(text, file, sizeof file, &partition);
}

// Says what failed into msg. Returns 0.
__attribute__((format(printf, 3, 4))) static int say(char *msg, size_t msglen, const char *fmt,
                                                     ...) {
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(msg, msglen, fmt, ap);
    va_end(ap);
    return 0;
}

enum { LOCKS_MAX = 64 };
static struct {
    dev_t dev;
    ino_t ino;
} locks[LOCKS_MAX];   // the images this run holds
static int lock_count;

// Locks the image at file for this run (the descriptor stays open, inherited by the run's
// programs), completes or drops its journal and mounts its volume once to check it. Returns
// 1, or 0 with a message naming it as what.
static int image_lock_into(const char *file, int partition, int read_only, const char *what,
                           char *msg, size_t msglen) {
    int fd = open(file, O_RDWR | O_NOCTTY);
    if (fd < 0 && (errno == EACCES || errno == EROFS)) fd = open(file, O_RDONLY | O_NOCTTY);
    if (fd < 0) return say(msg, msglen, "%s: %s: %s", what, file, strerror(errno));
    struct stat st;
    int held = 0;
    if (fstat(fd, &st) == 0)
        for (int i = 0; i < lock_count; i++)
            held |= locks[i].dev == st.st_dev && locks[i].ino == st.st_ino;
    if (held) {   // this run has it already (a drive and an insert of one image)
        close(fd);
        return 1;
    }
    if (lock_count == LOCKS_MAX) {
        close(fd);
        return say(msg, msglen, "%s: %s: too many images in one run", what, file);
    }
    char journal[PATH_MAX + 16], err[512];
    if (!dos_image_journal_path(file, journal, sizeof journal)) {
        close(fd);
        return say(msg, msglen, "%s: %s: the path is too long", what, file);
    }
    // runs that only read share an image; one that writes (or completes a journal) has it
    // alone
    int exclusive = !read_only || access(journal, F_OK) == 0;
    if (flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        int e = errno;
        close(fd);
        if (e == EWOULDBLOCK)
            return say(msg, msglen, "%s: %s is in use by another run", what, file);
        return say(msg, msglen, "%s: cannot lock %s: %s", what, file, strerror(e));
    }
    int writable = (fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDWR;
    struct disk_image img;
    struct fat_volume v;
    uint64_t base;
    int dup_fd = dup(fd);   // the image closes its own descriptor; the lock stays with fd
    int ok = dup_fd >= 0 &&
        image_open_fd(dup_fd, writable, image_kind_of_name(file), &img, err, sizeof err);
    if (dup_fd < 0) snprintf(err, sizeof err, "%s", strerror(errno));
    if (ok) {
        ok = fat_recover(&img, journal, err, sizeof err) &&
            fat_find_volume(&img, partition, &base, err, sizeof err) &&
            fat_mount(&v, &img, base, nullptr, err, sizeof err);
        if (ok) fat_unmount(&v);
        image_close(&img);
    }
    if (!ok) {
        close(fd);
        return say(msg, msglen, "%s: %s: %s", what, file, err);
    }
    if (read_only && exclusive) flock(fd, LOCK_SH);   // the journal is done: share it now
    locks[lock_count].dev = st.st_dev;
    locks[lock_count++].ino = st.st_ino;
    return 1;   // fd stays open: the lock is the run's
}

// image_lock_into with the message on standard error.
static int image_lock_check(const char *file, int partition, int read_only, const char *what) {
    char msg[PATH_MAX + 600];
    if (image_lock_into(file, partition, read_only, what, msg, sizeof msg)) return 1;
    return fail("%s", msg);
}

int image_insert_lock(int drive, const char *file, int partition, int read_only, char *msg,
                      size_t msglen) {
    char what[32];
    snprintf(what, sizeof what, "insert %c", 'A' + drive);
    return image_lock_into(file, partition, read_only, what, msg, msglen);
}

int image_drive_map(int drive, const char *text, int read_only) {
    char file[PATH_MAX], what[32];
    int partition;
    snprintf(what, sizeof what, "drive %c", 'A' + drive);
    if (!image_name_split(text, file, sizeof file, &partition))
        return fail("%s: %s is not a folder or a disk image", what, text);
    if (strlen(file) >= HOST_PATH_MAX) return fail("%s: %s: the path is too long", what, file);
    if (!image_lock_check(file, partition, read_only, what)) return 0;
    return machine_map_image(drive, file, partition, read_only);
}

int image_drives_lock(const uint8_t locked[DRIVE_COUNT]) {
    for (int d = 0; d < DRIVE_COUNT; d++) {
        const struct machine_drive *md = &machine->drives[d];
        if (md->kind != DRIVE_IMAGE || locked[d]) continue;
        char what[32];
        snprintf(what, sizeof what, "drive %c", 'A' + d);
        if (!image_lock_check(md->host_path, md->partition, md->read_only, what)) return 0;
    }
    return 1;
}

int image_script_lock(const struct script *s) {
    for (uint32_t i = 0; i < s->count; i++) {
        const struct input_event *ev = &s->events[i];
        if (ev->kind != EV_MEDIA || ev->arg == EV_MEDIA_EJECT) continue;
        char msg[PATH_MAX + 600];
        if (!image_insert_lock(ev->key, s->strings + ev->arg, ev->x, ev->shift, msg, sizeof msg))
            return fail("%s", msg);
    }
    return 1;
}

// --- pc98 image new ---
struct image_form {
    const char *name;
    int kind;
    const struct image_geometry *geometry;
    int hard_disk;
};
static const struct image_form forms[] = {
    {"fdi-2hd", IMAGE_FDI, &image_geometry_2hd, 0},
    {"d88-2hd", IMAGE_D88, &image_geometry_2hd, 0},
    {"raw-2hd", IMAGE_RAW, &image_geometry_2hd, 0},
    {"hdi-40m", IMAGE_HDI, &image_geometry_40m, 1},
};

// Makes a formatted empty image of geometry g in the open empty file fd. Returns 1, or 0
// with a message.
static int image_make(int fd, int kind, const struct image_geometry *g, int hard_disk,
                      const char *file) {
    struct disk_image img;
    char err[256];
    if (!image_create_fd(fd, kind, g)) return fail("image new: %s: %s", file, strerror(errno));
    int dfd = dup(fd);
    if (dfd < 0 || !image_open_fd(dfd, 1, kind, &img, err, sizeof err))
        return fail("image new: %s: %s", file, dfd < 0 ? strerror(errno) : err);
    uint64_t base = 0, bytes = img.disk_size;
    int ok = 1;
    if (hard_disk) ok = fat_partition_disk(&img, &base, &bytes);
    if (ok)
        ok = fat_format(&img, base, bytes, g->sector_size, g->sectors, g->heads,
                        hard_disk ? g->sectors * g->heads : 0, "");
    int e = errno;
    image_close(&img);
    if (!ok) return fail("image new: %s: %s", file, strerror(e));
    return 1;
}

static int cmd_new(int argc, char **argv) {
    if (argc != 2)
        return fail("image new: wants KIND FILE (KIND fdi-2hd, d88-2hd, raw-2hd or hdi-40m)");
    const struct image_form *form = nullptr;
    for (const auto &f : forms)
        if (strcmp(f.name, argv[0]) == 0) form = &f;
    if (!form)
        return fail("image new: %s is no kind of image (fdi-2hd, d88-2hd, raw-2hd, hdi-40m)",
                    argv[0]);
    int fd = open(argv[1], O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return fail("image new: %s: %s", argv[1], strerror(errno));
    int ok = image_make(fd, form->kind, form->geometry, form->hard_disk, argv[1]);
    if (ok && fsync(fd) != 0) ok = fail("image new: %s: %s", argv[1], strerror(errno));
    close(fd);
    if (!ok) unlink(argv[1]);
    return ok;
}

// --- dir, get and put ---
// Attaches a private machine with the image that name (FILE or FILE@N) gives as drive A
// (locked, checked). Returns 1, or 0 with a message.
static int image_attach_private(const char *cmd, const char *name, int read_only) {
    machine_attach_private();
    machine_unmap(0);
    char what[64];
    snprintf(what, sizeof what, "image %s", cmd);
    char file[PATH_MAX];
    int partition;
    if (!image_name_split(name, file, sizeof file, &partition))
        return fail("%s: %s is no image file", what, name);
    if (!image_lock_check(file, partition, read_only, what)) return 0;
    if (!machine_map_image(0, file, partition, read_only))
        return fail("%s: %s: the path is too long", what, file);
    dos_setdrive(0);
    return 1;
}

// A DOS path on drive A from the command's PATH ("" for the root): "A:\" + path.
static void dos_path_of(const char *path, char *out, size_t n) {
    snprintf(out, n, "A:\\%s", path[0] == '\\' || path[0] == '/' ? path + 1 : path);
}

static int cmd_dir(int argc, char **argv) {
    if (argc < 1 || argc > 2) return fail("image dir: wants FILE[@N] [PATH]");
    if (!image_attach_private("dir", argv[0], 1)) return 0;
    struct dos_find f;
    if (dos_findfirst("A:\\*.*", DOS_ATTR_VOLUME, &f) == 0 && (f.attrib & DOS_ATTR_VOLUME))
        printf(" Volume in drive A is %s\n", f.name);
    else printf(" Volume in drive A has no label\n");
    char pattern[200];
    dos_path_of(argc == 2 ? argv[1] : "", pattern, sizeof pattern);
    size_t len = strlen(pattern);
    snprintf(pattern + len, sizeof pattern - len, "%s*.*", pattern[len - 1] == '\\' ? "" : "\\");
    int attrib = DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM | DOS_ATTR_DIRECTORY;
    int files = 0;
    for (int r = dos_findfirst(pattern, attrib, &f); r == 0; r = dos_findnext(&f)) {
        char name[9] = "", ext[4] = "";
        const char *dot =
            strcmp(f.name, ".") && strcmp(f.name, "..") ? strchr(f.name, '.') : nullptr;
        snprintf(name, sizeof name, "%.*s", dot ? (int)(dot - f.name) : 8, f.name);
        if (dot) snprintf(ext, sizeof ext, "%s", dot + 1);
        char attrs[5] = "----";
        if (f.attrib & DOS_ATTR_READONLY) attrs[0] = 'R';
        if (f.attrib & DOS_ATTR_HIDDEN) attrs[1] = 'H';
        if (f.attrib & DOS_ATTR_SYSTEM) attrs[2] = 'S';
        if (f.attrib & DOS_ATTR_ARCHIVE) attrs[3] = 'A';
        if (f.attrib & DOS_ATTR_DIRECTORY) printf("%-8s %-3s %10s %s\n", name, ext, "<DIR>", attrs);
        else printf("%-8s %-3s %10u %s\n", name, ext, f.size, attrs);
        files++;
    }
    if (dos_errno != DOSERR_NO_MORE_FILES)
        return fail("image dir: %s: cannot be listed (DOS error %d)", argc == 2 ? argv[1] : "\\",
                    dos_errno);
    struct dos_diskfree info;
    if (dos_getdiskfree(1, &info) == 0)
        printf("%10d file(s) %10llu bytes free\n", files,
               (unsigned long long)info.avail_clusters * info.sectors_per_cluster *
                   info.bytes_per_sector);
    return 1;
}

// Copies between a DOS stream and a host file descriptor. Returns 1, or 0.
static int copy_out(dos_file *in, int out) {
    static char buf[65536];
    for (;;) {
        size_t n = dos_fread(buf, 1, sizeof buf, in);
        if (n == 0) return !dos_ferror(in);
        for (size_t done = 0; done < n;) {
            ssize_t w = write(out, buf + done, n - done);
            if (w <= 0) return 0;
            done += (size_t)w;
        }
    }
}

static int cmd_get(int argc, char **argv) {
    if (argc < 2 || argc > 3) return fail("image get: wants FILE[@N] PATH [OUT]");
    if (!image_attach_private("get", argv[0], 1)) return 0;
    char dos[200];
    dos_path_of(argv[1], dos, sizeof dos);
    dos_file *in = dos_fopen(dos, "rb");
    if (!in)
        return fail("image get: %s: not found on the image (DOS error %d)", argv[1], dos_errno);
    const char *out_name = argc == 3 ? argv[2] : nullptr;
    if (!out_name) {
        const char *base = argv[1];
        for (const char *s = argv[1]; *s; s++)
            if (*s == '\\' || *s == '/') base = s + 1;
        out_name = base;
    }
    int out = open(out_name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) return fail("image get: %s: %s", out_name, strerror(errno));
    int ok = copy_out(in, out);
    if (close(out) != 0) ok = 0;
    dos_fclose(in);
    if (!ok) return fail("image get: %s: the copy failed", argv[1]);
    return 1;
}

// Copies the host file host to the DOS path dos (made or replaced). A file it made is taken
// away again when the copy fails; one that was there keeps its old content. Returns 1, or 0
// with a message.
static int put_file(const char *host, const char *dos) {
    int in = open(host, O_RDONLY | O_CLOEXEC);
    if (in < 0) return fail("image put: %s: %s", host, strerror(errno));
    int attrib, existed = dos_getattr(dos, &attrib) == 0;
    dos_file *out = dos_fopen(dos, "wb");
    if (!out) {
        close(in);
        return fail("image put: %s: cannot be made on the image (DOS error %d)", dos + 3,
                    dos_errno);
    }
    static char buf[65536];
    int ok = 1;
    for (;;) {
        ssize_t n = read(in, buf, sizeof buf);
        if (n < 0) ok = 0;
        if (n <= 0) break;
        if (dos_fwrite(buf, 1, (size_t)n, out) != (size_t)n) {
            ok = 0;
            break;
        }
    }
    close(in);
    if (dos_fclose(out) != 0) ok = 0;
    if (!ok) {
        int code = dos_errno;
        if (!existed) dos_remove(dos);
        return fail("image put: %s: the copy failed (DOS error %d%s)", dos + 3, code,
                    code == DOSERR_WRITE_FAULT ? ": the image is full" : "");
    }
    return 1;
}

// Copies the host folder host into the DOS folder dos (made when missing), files and folders
// below it alike. Returns 1, or 0 with a message.
static int put_folder(const std::string &host, const std::string &dos, int depth) {
    int attrib;
    if (dos.size() > 3 && dos_getattr(dos.c_str(), &attrib) != 0 && dos_mkdir(dos.c_str()) != 0)
        return fail("image put: %s: the folder cannot be made (DOS error %d)", dos.c_str() + 3,
                    dos_errno);
    if (depth > 16) return fail("image put: %s: folders too deep", host.c_str());
    DIR *d = opendir(host.c_str());
    if (!d) return fail("image put: %s: %s", host.c_str(), strerror(errno));
    std::vector<std::string> names;
    for (struct dirent *e; (e = readdir(d));)
        if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.push_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string &n : names) {
        std::string h = host + "/" + n, target = dos + (dos.back() == '\\' ? "" : "\\") + n;
        struct stat st;
        if (stat(h.c_str(), &st) != 0) return fail("image put: %s: %s", h.c_str(), strerror(errno));
        int ok = S_ISDIR(st.st_mode) ? put_folder(h, target, depth + 1)
                                     : put_file(h.c_str(), target.c_str());
        if (!ok) return 0;
    }
    return 1;
}

static int cmd_put(int argc, char **argv) {
    if (argc < 2 || argc > 3) return fail("image put: wants FILE[@N] HOST [PATH]");
    struct stat st;
    if (stat(argv[1], &st) != 0) return fail("image put: %s: %s", argv[1], strerror(errno));
    if (!image_attach_private("put", argv[0], 0)) return 0;
    const char *target = argc == 3 ? argv[2] : nullptr;
    if (S_ISDIR(st.st_mode)) {
        char dos[200];
        dos_path_of(target ? target : "", dos, sizeof dos);
        return put_folder(argv[1], dos, 0);
    }
    if (!target) {
        const char *base = strrchr(argv[1], '/');
        target = base ? base + 1 : argv[1];
    }
    char dos[200];
    dos_path_of(target, dos, sizeof dos);
    return put_file(argv[1], dos);
}

// --- convert ---
// The geometry of the image in, from its header, else from its size or its boot sector.
static int geometry_of(const struct disk_image *img, struct image_geometry *g) {
    if (img->sector_size && img->sectors && img->heads && img->cylinders) {
        *g = {img->sector_size, img->sectors, img->heads, img->cylinders};
        return 1;
    }
    const struct image_geometry *known[] = {&image_geometry_2hd, &image_geometry_40m};
    for (const auto *k : known)
        if ((uint64_t)k->sector_size * k->sectors * k->heads * k->cylinders == img->disk_size) {
            *g = *k;
            return 1;
        }
    uint8_t s[32];
    if (!image_read(img, 0, s, sizeof s)) return 0;
    uint32_t bps = s[11] | s[12] << 8, spt = s[24] | s[25] << 8, heads = s[26] | s[27] << 8;
    uint64_t track = (uint64_t)bps * spt * heads;
    if (!bps || !track || img->disk_size % track) return 0;
    *g = {bps, spt, heads, (uint32_t)(img->disk_size / track)};
    return 1;
}

static int cmd_convert(int argc, char **argv) {
    if (argc != 2) return fail("image convert: wants IN OUT");
    char file[PATH_MAX];
    int partition;
    if (!image_name_split(argv[0], file, sizeof file, &partition) || partition)
        return fail("image convert: %s is no image file", argv[0]);
    if (!image_lock_check(file, 0, 1, "image convert")) return 0;
    struct disk_image in;
    char err[256];
    if (!image_open(file, 0, &in, err, sizeof err))
        return fail("image convert: %s: %s", argv[0], err);
    struct image_geometry g;
    int kind = image_kind_of_name(argv[1]);
    if (!geometry_of(&in, &g)) {
        image_close(&in);
        return fail("image convert: %s: its geometry is not known", argv[0]);
    }
    if ((uint64_t)g.sector_size * g.sectors * g.heads * g.cylinders != in.disk_size) {
        image_close(&in);
        return fail("image convert: %s: its sectors do not fill whole tracks", argv[0]);
    }
    int fd = open(argv[1], O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        image_close(&in);
        return fail("image convert: %s: %s", argv[1], strerror(errno));
    }
    struct disk_image out;
    int ok = image_create_fd(fd, kind, &g);
    int dfd = ok ? dup(fd) : -1;
    ok = ok && dfd >= 0 && image_open_fd(dfd, 1, kind, &out, err, sizeof err);
    if (ok && out.disk_size != in.disk_size) ok = 0;
    static uint8_t buf[65536];
    for (uint64_t at = 0; ok && at < in.disk_size; at += sizeof buf) {
        size_t n = in.disk_size - at < sizeof buf ? (size_t)(in.disk_size - at) : sizeof buf;
        ok = image_read(&in, at, buf, n) && image_write(&out, at, buf, n);
    }
    if (ok) ok = image_sync(&out);
    if (dfd >= 0) image_close(&out);
    close(fd);
    image_close(&in);
    if (!ok) {
        unlink(argv[1]);
        return fail("image convert: %s: cannot be written as that kind of image", argv[1]);
    }
    return 1;
}

// --- the command ---
const char image_help[] =
    "pc98 image new KIND FILE            make a blank formatted image (KIND fdi-2hd, d88-2hd,\n"
    "                                    raw-2hd or hdi-40m)\n"
    "pc98 image dir FILE[@N] [PATH]      list a folder of the image (partition N)\n"
    "pc98 image get FILE[@N] PATH [OUT]  copy a file out of the image\n"
    "pc98 image put FILE[@N] HOST [PATH] copy a host file (or a folder, whole) into the image\n"
    "pc98 image convert IN OUT           convert between raw, FDI, HDI and D88 (by OUT's name)\n";

int image_command(int argc, char **argv) {
    if (argc < 1 || strcmp(argv[0], "--help") == 0 || strcmp(argv[0], "-h") == 0) {
        fputs(image_help, argc < 1 ? stderr : stdout);
        return argc < 1 ? PC98_USAGE_ERROR : 0;
    }
    static const struct {
        const char *name;
        int (*run)(int, char **);
    } cmds[] = {{"new", cmd_new},
                {"dir", cmd_dir},
                {"get", cmd_get},
                {"put", cmd_put},
                {"convert", cmd_convert}};
    for (const auto &c : cmds)
        if (strcmp(c.name, argv[0]) == 0) return c.run(argc - 1, argv + 1) ? 0 : PC98_USAGE_ERROR;
    fail("image: %s is no image command", argv[0]);
    fputs(image_help, stderr);
    return PC98_USAGE_ERROR;
}
