// The DOS layer's image drives: what the DOS calls do on a drive whose medium is a FAT volume
// in a disk image (fat.h), called from the DOS layer's files where a folder drive would reach
// the host; and mapping an image drive.
//
// Each process mounts an image drive when it first uses it and keeps the mount while the
// drive's media_seq (state.h) is the one it mounted at; every change a process commits counts
// media_seq up (of every drive holding that image file), so the next call of a process that
// mounted it before mounts the volume afresh. A file opened on an image
// drive is a memory file (memfd) holding its content, which the stream layer reads and writes
// as any host file; a flush or close of a stream that wrote gives the file that content as one
// change (fat_write_file), so a file is always as it was or as it became at a flush.
// Operations return 1, or 0 with dos_errno set.
//
// Sections: the drive; paths; streams; files and directories; programs; mapping; reset.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "machine/dos.h"

struct dos_path;

// --- the drive ---
// Whether drive (0 = A) is an image drive of the attached machine.
int dos_image_drive(int drive);

// --- paths ---
// Fills p (drive set by the caller) for comps[0..count): p->name the last component ("" for
// the root), p->exists whether it is there; with pattern the last component is a pattern and
// only its directory must exist.
int dos_image_resolve(char (*comps)[13], int count, int pattern, struct dos_path *p);

// --- streams ---
// The host descriptor of a stream on p (kind 'r', 'w' or 'a', plus for "+"), a memory file
// holding the file's content ('w': empty); creates a missing file. Returns the descriptor, or -1.
int dos_image_open(const struct dos_path *p, char kind, int plus);
// Gives the image file behind descriptor fd the content fd holds now, when it changed. 1 also
// for a descriptor of no image file.
int dos_image_file_sync(int fd);
// dos_image_file_sync, then forgets fd (the caller closes it).
int dos_image_file_close(int fd);

// --- files and directories ---
int dos_image_rename(const struct dos_path *from, const struct dos_path *to);
int dos_image_remove(const struct dos_path *p);
int dos_image_getattr(const struct dos_path *p, int *attrib);
int dos_image_setattr(const struct dos_path *p, int attrib);
int dos_image_mkdir(const struct dos_path *p);
// Whether p is a directory (1) or not (0, dos_errno DOSERR_PATH_NOT_FOUND).
int dos_image_is_dir(const struct dos_path *p);
// Whether p is an existing regular file (1) or not (0, dos_errno DOSERR_FILE_NOT_FOUND).
int dos_image_is_file(const struct dos_path *p);
// The next entry of the search f (dos.h) on an image drive.
int dos_image_findnext(struct dos_find *f);
int dos_image_diskfree(int drive, struct dos_diskfree *info);

// --- programs ---
// The program p as a memory file: host_path names it ("/proc/self/fd/N", valid until the next
// call), dos_full its DOS path. Returns 1 when it is a program of this machine, else 0
// (DOSERR_BAD_FORMAT for a file that is none).
int dos_image_program(const struct dos_path *p, char *host_path, size_t host_len, char *dos_full,
                      size_t dos_len);

// --- mapping ---
// Maps drive to the image at host_file (an absolute path), its partition (0: the first FAT
// volume), read-only when asked; counts media_seq up. Returns 1, or 0 when the path is too
// long.
int machine_map_image(int drive, const char *host_file, int partition, int read_only);
// The journal's path of the image at host_file ("FILE.journal") into out. Returns 1, or 0 when
// it does not fit.
int dos_image_journal_path(const char *host_file, char *out, size_t n);

// --- reset ---
// Forgets this process's mounts and image files (descriptors closed by the stream layer);
// the memory file of the program looked up last stays until the next look-up.
void dos_image_reset(void);
