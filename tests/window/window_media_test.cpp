// End-to-end tests of the window's changes of disks under Xvfb: the drive keys take a disk out
// and put it back, files dropped onto the window (the X drag and drop protocol, sent by the
// test's own Xlib client as a file manager sends it) go into drives by the rule, and refusals
// say why in the title. What the command interpreter on the machine lists before and after
// shows the change; the recording replays headless to the same output and screen.
#include "tests/window/window_support.h"
#include "tests/pc98/pc98_support.h"
#include "machine/machine.h"
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

// --- a drag and drop source ---

// Drops onto window what a file manager drops (the X drag and drop protocol, version 5):
// XdndEnter offering type, XdndPosition over the window's centre, and when the window accepts
// (XdndStatus), XdndDrop; then hands over data when the window asks for the selection, and
// waits for XdndFinished. Returns "" when the drop was finished, else what went wrong.
static std::string xdnd_drop(const std::string &display, const std::string &window,
                             const std::string &data, const char *type = "text/uri-list") {
    Display *d = XOpenDisplay(display.c_str());
    if (!d) return "cannot open the display";
    Window target = (Window)strtoul(window.c_str(), nullptr, 10), root = DefaultRootWindow(d);
    Window source = XCreateSimpleWindow(d, root, 0, 0, 1, 1, 0, 0, 0);
    Atom aware = XInternAtom(d, "XdndAware", False), enter = XInternAtom(d, "XdndEnter", False),
         position = XInternAtom(d, "XdndPosition", False),
         status = XInternAtom(d, "XdndStatus", False), drop = XInternAtom(d, "XdndDrop", False),
         leave = XInternAtom(d, "XdndLeave", False),
         finished = XInternAtom(d, "XdndFinished", False),
         selection = XInternAtom(d, "XdndSelection", False),
         copy = XInternAtom(d, "XdndActionCopy", False), offered = XInternAtom(d, type, False);
    std::string why;
    Atom got_type = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char *prop = nullptr;
    if (XGetWindowProperty(d, target, aware, 0, 1, False, AnyPropertyType, &got_type, &format, &n,
                           &after, &prop) != Success ||
        n != 1 || *(unsigned long *)prop < 5)
        why = "the window does not take drops of version 5";
    if (prop) XFree(prop);
    auto message = [&](Atom kind, long l1, long l2, long l3, long l4) {
        XEvent ev;
        memset(&ev, 0, sizeof ev);
        ev.xclient.type = ClientMessage;
        ev.xclient.window = target;
        ev.xclient.message_type = kind;
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = (long)source;
        ev.xclient.data.l[1] = l1;
        ev.xclient.data.l[2] = l2;
        ev.xclient.data.l[3] = l3;
        ev.xclient.data.l[4] = l4;
        XSendEvent(d, target, False, NoEventMask, &ev);
        XFlush(d);
    };
    // the next event for the source within 10 s into *ev
    auto next = [&](XEvent *ev) {
        struct timespec t0, t;
        clock_gettime(CLOCK_MONOTONIC, &t0);
        for (;;) {
            if (XPending(d)) {
                XNextEvent(d, ev);
                return true;
            }
            clock_gettime(CLOCK_MONOTONIC, &t);
            long left =
                10000 - ((t.tv_sec - t0.tv_sec) * 1000 + (t.tv_nsec - t0.tv_nsec) / 1000000);
            if (left <= 0) return false;
            struct pollfd p = {ConnectionNumber(d), POLLIN, 0};
            poll(&p, 1, (int)left);
        }
    };
    if (why.empty()) {
        XSetSelectionOwner(d, selection, source, CurrentTime);
        message(enter, 5L << 24, (long)offered, None, None);
        XWindowAttributes wa;
        XGetWindowAttributes(d, target, &wa);
        int x = 0, y = 0;
        Window child;
        XTranslateCoordinates(d, target, root, wa.width / 2, wa.height / 2, &x, &y, &child);
        message(position, 0, (long)x << 16 | y, CurrentTime, (long)copy);
        XEvent ev;
        bool accepted = false, answered = false;
        while (!answered && next(&ev))
            if (ev.type == ClientMessage && ev.xclient.message_type == status) {
                answered = true;
                accepted = ev.xclient.data.l[1] & 1;
            }
        if (!answered) why = "no XdndStatus came";
        else if (!accepted) {
            why = "the window did not accept the drop";
            message(leave, 0, 0, 0, 0);
        }
    }
    if (why.empty()) {
        message(drop, 0, CurrentTime, 0, 0);
        bool done = false;
        XEvent ev;
        while (!done && next(&ev)) {
            if (ev.type == SelectionRequest) {
                XSelectionRequestEvent *r = &ev.xselectionrequest;
                XEvent reply;
                memset(&reply, 0, sizeof reply);
                reply.xselection.type = SelectionNotify;
                reply.xselection.requestor = r->requestor;
                reply.xselection.selection = r->selection;
                reply.xselection.target = r->target;
                reply.xselection.time = r->time;
                reply.xselection.property = None;
                if (r->target == offered) {
                    XChangeProperty(d, r->requestor, r->property, r->target, 8, PropModeReplace,
                                    (const unsigned char *)data.data(), (int)data.size());
                    reply.xselection.property = r->property;
                }
                XSendEvent(d, r->requestor, False, NoEventMask, &reply);
                XFlush(d);
            } else if (ev.type == ClientMessage && ev.xclient.message_type == finished) {
                done = true;
            }
        }
        if (!done) why = "no XdndFinished came";
    }
    XDestroyWindow(d, source);
    XCloseDisplay(d);
    return why;
}

// A file:// URI of path as file managers write it: every byte but unreserved ones and '/'
// as %XX.
static std::string file_uri(const std::string &path) {
    std::string uri = "file://";
    for (unsigned char c : path) {
        if (isalnum(c) || strchr("/-._~", c)) uri += (char)c;
        else {
            char hex[4];
            snprintf(hex, sizeof hex, "%%%02X", c);
            uri += hex;
        }
    }
    return uri;
}

// --- the fixture's runs ---

// Makes a 2HD image of kind at path holding one file NAME with text.
static void image_with(const std::string &kind, const std::string &path, const std::string &name,
                       const std::string &text) {
    std::string host = path + "." + name;
    ASSERT_EQ(run_pc98({"image", "new", kind, path}).status, 0);
    write_file(host, text);
    ASSERT_EQ(run_pc98({"image", "put", path, host, name}).status, 0);
    unlink(host.c_str());
}

static size_t count_of(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

// A drive folder with the command interpreter and FEFILE.EXE (which writes a file).
static std::string drive_a(const std::string &dir) {
    std::string a = dir + "/a";
    mkdir(a.c_str(), 0755);
    for (const std::string &f : {std::string(PC98_DRIVE_A_DIR) + "/COMMAND.COM",
                                 std::string(PROBE_DRIVE_DIR) + "/FEFILE.EXE"}) {
        std::string to = a + f.substr(f.rfind('/'));
        write_file(to, read_file(f));
        chmod(to.c_str(), 0755);
    }
    return a;
}

// The program of the run whose front end is pc98: the child that leads a process group of its
// own. 0 when there is none.
static pid_t program_of(pid_t pc98) {
    std::string children =
        read_file("/proc/" + std::to_string(pc98) + "/task/" + std::to_string(pc98) + "/children");
    for (size_t at = 0; at < children.size();) {
        pid_t pid = (pid_t)strtol(children.c_str() + at, nullptr, 10);
        std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
        size_t paren = stat.rfind(')');
        int group = 0;
        char state;
        if (paren != std::string::npos &&
            sscanf(stat.c_str() + paren + 1, " %c %*d %d", &state, &group) == 2 && group == pid)
            return pid;
        at = children.find(' ', at);
        if (at == std::string::npos) break;
        at++;
    }
    return 0;
}

class window_media : public live_window {
  protected:
    live_run run;
    // Types text and RETURN at the prompt, and waits until the output holds what (the prompt)
    // once more than before.
    void line(const std::string &text, const std::string &what = "A:\\>") {
        size_t before = count_of(out(run), what);
        send(run, "type --delay 20 '" + text + "'");
        send(run, "key Return");
        EXPECT_TRUE(wait_for([&]() { return count_of(out(run), what) > before; }))
            << "after " << text << ": " << out(run);
    }
    // Starts pc98 with args and waits for the interpreter's first prompt.
    void begin(const std::vector<std::string> &args) {
        run = start(args);
        EXPECT_TRUE(wait_for([&]() { return count_of(out(run), "A:\\>") == 1; })) << err(run);
    }
    std::string title() {
        std::string t = x("xdotool getwindowname " + run.window);
        return t.substr(0, t.find('\n'));
    }
    // Presses the host key and waits for the title to begin with said.
    void key(const std::string &host, const std::string &said) {
        send(run, "key " + host);
        std::string t;
        EXPECT_TRUE(wait_for([&]() {
            t = title();
            return t.rfind(said + " - ", 0) == 0;
        })) << host
            << ": the title is " << t;
    }
    // Ends the interpreter with EXIT; returns pc98's status.
    int leave() {
        send(run, "type --delay 20 EXIT");
        send(run, "key Return");
        return wait_exit(run);
    }
};

// --- drive keys ---

// Alt+Shift+F2 takes B's disk out (DIR then meets a drive with no disk), pressed again puts it
// back (a retry lists it); the drive keys of a folder drive, an empty drive never given a disk
// and a missing letter say why they do nothing; a read-only partition comes back read-only.
// Two presses while the program makes no poll act on the drive as the first leaves it. A disk
// taken out and put back twice around a child's write shows that write (free space included).
// The recording holds the changes as the script's lines and replays headless to the same
// output and screen.
TEST_F(window_media, drive_keys_eject_and_put_back_recorded_and_replayed) {
    std::string dir = temp_dir(), a = drive_a(dir), one = dir + "/one.fdi";
    image_with("fdi-2hd", one, "ONE.TXT", "one\r\n");
    std::string blank = read_file(one);   // the replay's disk is the live run's first one
    std::string hdi = dir + "/disk.hdi";
    ASSERT_EQ(run_pc98({"image", "new", "hdi-40m", hdi}).status, 0);
    auto args = [&](const std::string &shot) {
        return std::vector<std::string>{
            "--shot",     shot,      "--drive",  "A=" + a,  "--drive",
            "B=" + one,   "--drive", "C=nodisk", "--drive", "D=" + hdi + "@1:ro",
            "COMMAND.COM"};
    };
    std::vector<std::string> live = {"run",       "--scale", "1", "--record", dir + "/rec.txt",
                                     "--machine", dir + "/m"};
    for (auto &x : args(dir + "/live.png")) live.push_back(x);
    begin(live);
    line("DIR B:\\");
    EXPECT_EQ(count_of(out(run), "ONE      TXT"), 1u) << out(run);
    key("alt+shift+F2", "B: one.fdi ejected");
    line("DIR B:\\", "Abort, Retry, Fail?");
    EXPECT_NE(out(run).find("Not ready error reading drive B"), std::string::npos) << out(run);
    key("alt+shift+F2", "B: one.fdi inserted");
    line("r");   // the retry's key: no RETURN needed, but the line's RETURN is a blank line
    EXPECT_EQ(count_of(out(run), "ONE      TXT"), 2u) << out(run);
    key("alt+shift+F1", "A: is a host folder, not a disk drive");
    key("alt+shift+F3", "C: no disk to put back");
    key("alt+shift+F10", "J: no such drive");
    // a partition taken read-only comes back as it was
    key("alt+shift+F4", "D: disk.hdi ejected");
    key("alt+shift+F4", "D: disk.hdi inserted");
    line("FEFILE create D:\\RO.TXT 10");
    // out and back in, a child writes, out and back in: the interpreter's own look at the
    // disk afterwards sees the child's file and the space it took
    // (while the program makes no poll, both presses wait in the queue: the second finds the
    // drive as the first leaves it, not as the machine still has it)
    pid_t program = program_of(run.pid);
    ASSERT_GT(program, 0);
    kill(program, SIGSTOP);
    key("alt+shift+F2", "B: one.fdi ejected");
    key("alt+shift+F2", "B: one.fdi inserted");
    kill(program, SIGCONT);
    line("FEFILE create B:\\NEW.TXT 3000");
    key("alt+shift+F2", "B: one.fdi ejected");
    key("alt+shift+F2", "B: one.fdi inserted");
    line("DIR B:\\");
    run_result mid = run_pc98({"shot", "--machine", dir + "/m", dir + "/live_mid.png"});
    EXPECT_EQ(mid.status, 0) << mid.err;
    EXPECT_EQ(leave(), 0) << err(run);
    std::string o = out(run);
    EXPECT_NE(o.find("NEW      TXT      3000\r\n        2 File(s)    1246208 bytes free"),
              std::string::npos)
        << o;

    std::string rec = read_file(dir + "/rec.txt");
    EXPECT_EQ(count_of(rec, "\neject B\n"), 3u) << rec;
    EXPECT_EQ(count_of(rec, "\ninsert B " + one + "\n"), 3u) << rec;
    EXPECT_EQ(count_of(rec, "eject A"), 0u) << rec;
    EXPECT_EQ(count_of(rec, "\ninsert D " + hdi + "@1:ro\n"), 1u) << rec;
    EXPECT_NE(o.find("create D:\\RO.TXT: open failed"), std::string::npos) << o;
    write_file(one, blank);
    std::vector<std::string> replay = {"run", "--headless", "--input", dir + "/rec.txt"};
    for (auto &x : args(dir + "/replay.png")) replay.push_back(x);
    run_result r = run_pc98(replay);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, o);
    std::vector<uint32_t> live_png = read_png(dir + "/live.png");
    EXPECT_EQ(live_png.size(), 640u * 400u);
    EXPECT_TRUE(live_png == read_png(dir + "/replay.png")) << "the final screens differ";
}

// --- drops ---

// Files dropped from a file manager: the first into the drive with no disk (D; its name with
// a blank comes %20-encoded), the next into the first drive holding a floppy (C: B holds a
// hard disk), whose disk comes out first; of one drop, the files after it go on to the next
// floppy drive and are refused there with their reasons (not an image, a folder, a bad
// header, an image another run holds) while the drive keeps its disk; a URI of another
// scheme, a text and a drop of no file put nothing in. The command interpreter lists the
// disks it then finds; the recording replays headless to the same output.
TEST_F(window_media, dropped_files_go_into_drives_by_the_rule_recorded_and_replayed) {
    std::string dir = temp_dir(), a = drive_a(dir), hdi = dir + "/disk.hdi", one = dir + "/one.fdi",
                two = dir + "/two disk.fdi", three = dir + "/three.d88", bad = dir + "/bad.fdi",
                locked = dir + "/locked.fdi", notes = dir + "/notes.txt", folder = dir + "/folder";
    ASSERT_EQ(run_pc98({"image", "new", "hdi-40m", hdi}).status, 0);
    image_with("fdi-2hd", one, "ONE.TXT", "one\r\n");
    image_with("fdi-2hd", two, "TWO.TXT", "two\r\n");
    image_with("d88-2hd", three, "THREE.TXT", "three\r\n");
    image_with("fdi-2hd", locked, "LOCKED.TXT", "locked\r\n");
    image_with("fdi-2hd", bad, "BAD.TXT", "bad\r\n");
    ASSERT_EQ(truncate(bad.c_str(), 600000), 0);
    write_file(notes, "not a disk\n");
    mkdir(folder.c_str(), 0755);
    int held = open(locked.c_str(), O_RDWR);   // another run's
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    auto args = [&](const std::string &shot) {
        return std::vector<std::string>{"--shot",  shot,       "--drive",    "A=" + a,
                                        "--drive", "B=" + hdi, "--drive",    "C=" + one,
                                        "--drive", "D=nodisk", "COMMAND.COM"};
    };
    std::vector<std::string> live = {"run", "--scale", "1", "--record", dir + "/rec.txt"};
    for (auto &x : args(dir + "/live.png")) live.push_back(x);
    begin(live);
    auto dropped = [&](const std::string &data, const std::string &said,
                       const char *type = "text/uri-list") {
        EXPECT_EQ(xdnd_drop(display, run.window, data, type), "");
        std::string t;
        EXPECT_TRUE(wait_for([&]() {
            t = title();
            return t == said + " - A:\\COMMAND.COM - pc98";
        })) << "the title is "
            << t;
    };
    dropped(file_uri(two) + "\r\n", "D: two disk.fdi inserted");
    EXPECT_NE(file_uri(two).find("two%20disk.fdi"), std::string::npos);
    line("DIR D:\\");
    dropped(file_uri(three) + "\r\n" + file_uri(notes) + "\r\n" + file_uri(folder) +
                "\r\nhttp://example.com/four.fdi\r\n" + file_uri(bad) + "\r\n" + file_uri(locked) +
                "\r\n",
            "C: one.fdi ejected; C: three.d88 inserted; D: notes.txt: no FAT file system at "
            "its start; folder is not a disk image file; D: bad.fdi: its FDI header does not fit "
            "its size of 600000 bytes; D: locked.fdi is in use by another run");
    line("DIR C:\\");
    line("DIR D:\\");
    dropped("some words", "a text was dropped: only disk image files go into a drive",
            "text/plain");
    dropped("http://example.com/four.fdi\r\n",
            "nothing to put in a drive: only files on this computer go into one");
    // one drop of the disk taken out before (back into the first floppy drive) and of one
    // that is in a drive already
    dropped(file_uri(one) + "\r\n" + file_uri(two) + "\r\n",
            "C: three.d88 ejected; C: one.fdi inserted; D: two disk.fdi is in drive D already");
    line("DIR C:\\");
    EXPECT_EQ(leave(), 0) << err(run);
    std::string o = out(run);
    size_t two_at = o.find("TWO      TXT"), three_at = o.find("THREE    TXT"),
           two_again = o.find("TWO      TXT", three_at), one_at = o.find("ONE      TXT");
    EXPECT_TRUE(two_at < three_at && three_at < two_again && two_again < one_at &&
                one_at != std::string::npos)
        << o;
    EXPECT_EQ(count_of(o, "Not ready"), 0u) << o;
    std::string e = err(run);
    EXPECT_NE(e.find("pc98: insert D: " + locked + " is in use by another run\n"),
              std::string::npos)
        << e;

    std::string rec = read_file(dir + "/rec.txt");
    for (const std::string &l : std::vector<std::string>{
             "insert D " + two, "eject C", "insert C " + three, "eject C", "insert C " + one})
        EXPECT_NE(rec.find("\n" + l + "\n"), std::string::npos) << l << " in\n" << rec;
    EXPECT_EQ(count_of(rec, "insert"), 3u) << rec;
    close(held);
    std::vector<std::string> replay = {"run", "--headless", "--input", dir + "/rec.txt"};
    for (auto &x : args(dir + "/replay.png")) replay.push_back(x);
    run_result r = run_pc98(replay);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, o);
    EXPECT_TRUE(read_png(dir + "/live.png") == read_png(dir + "/replay.png"))
        << "the final screens differ";
}
