// Real media, mounted through FUSE: a camera card (an exFAT image on a loop
// device), which ignores letter case and refuses both the no-replace rename
// and hard links; a NAS folder through sshfs (SFTP, with sftp-server started
// directly, no ssh daemon), which refuses the no-replace rename and shows
// every name with an inode number of its own, with and without the server's
// hard links; an NTFS disk through lowntfs-3g mounted to ignore case; and a
// Samba share through smbnetfs. Needs root and /dev/fuse; the card needs a
// free loop device, exfat-fuse and exfatprogs, the NAS and the disk what
// scripts/fetch-sshfs unpacks, the share samba and smbnetfs. Where one is
// missing the tests are skipped, saying which.
#include "model.h"
#include "platform/posix_internal.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using Names = std::vector<std::string>;

bool Succeeds(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

std::string FirstLineOf(const std::string& command) {
    std::string line;
    if (std::FILE* out = popen(command.c_str(), "r")) {
        char buffer[256];
        if (std::fgets(buffer, sizeof buffer, out) != nullptr) line = buffer;
        pclose(out);
    }
    while (!line.empty() && line.back() == '\n')
        line.pop_back();
    return line;
}

// Why nothing can be mounted through FUSE here, or empty.
std::string WhyNoFuseMount() {
    if (geteuid() != 0) return "mounting needs root";
    if (access("/dev/fuse", R_OK | W_OK) != 0) return "no /dev/fuse";
    return {};
}

// sshfs and ntfs-3g, which scripts/fetch-sshfs unpacks under build/ rather
// than installs.
const fs::path kUnpacked = PHOTO_RENAME_SSHFS_ROOT;

// Why the unpacked FUSE client `tool` cannot mount here, or empty.
std::string WhyNoMountBy(const char* tool) {
    if (std::string why = WhyNoFuseMount(); !why.empty()) return why;
    if (!fs::exists(kUnpacked / tool))
        return "no " + (kUnpacked / tool).string() + " (scripts/fetch-sshfs)";
    return {};
}

// The command that runs the unpacked `tool` with the libraries beside it.
std::string Unpacked(const char* tool) {
    return "LD_LIBRARY_PATH=" + (kUnpacked / "lib/x86_64-linux-gnu").string() + " " +
           (kUnpacked / tool).string();
}

// A card as a camera and an earlier run leave it: bursts of 5 to 10 photos a
// second, about one in seven already named by an earlier run in the camera's
// letter case ("IMG_..._n.JPG", each with its own number), created in a
// shuffled order, which is the order exFAT lists them in. Gives each photo's
// time by content (its first name) and the earlier names.
// The number of a name "IMG_<date>_<time>[_n].<ext>" in any letter case.
int NumberInAnyCase(const std::string& name) {
    const std::size_t numbered = name.find('_', 19);
    return numbered == std::string::npos ? 0 : std::stoi(name.substr(numbered + 1));
}

struct Card {
    std::map<std::string, std::int64_t> timeOf;
    std::map<std::string, int> earlierNumber; // of the photos named before
};

Card MakeRealisticCard(const fs::path& folder, int bursts, std::uint32_t seed) {
    std::mt19937 random(seed);
    Card card;
    std::vector<std::pair<std::string, std::int64_t>> files;
    std::int64_t second = UnixSeconds(2024, 7, 16, 9, 30, 0);
    int camera = 1;
    for (int burst = 0; burst < bursts; ++burst) {
        second += 1 + random() % 40;
        const int photos = 5 + static_cast<int>(random() % 6);
        for (int number = 0; number < photos; ++number) {
            std::string name = "DSC_" + std::to_string(camera++) + ".JPG";
            if (random() % 7 == 0) {
                std::string plain = PhotoNameOf(second, number);
                name = plain.substr(0, plain.size() - 4) + ".JPG";
                card.earlierNumber[name] = number;
            }
            files.emplace_back(name, second);
            card.timeOf[name] = second;
        }
    }
    std::shuffle(files.begin(), files.end(), random);
    for (const auto& [name, time] : files)
        MakePhoto(folder / name, time);
    return card;
}

// Every photo once, named after its own time in this program's spelling; no
// gap among the numbers of a second where no other program holds numbers;
// and, where the folder ignores letter case, a photo named before never above
// its number (it moves down only into a free one). On a folder that keeps
// case its other spelling is another name. Gives how many names differ from
// the photos' first names.
enum class Folder {
    IgnoresCase,
    KeepsCase,
    IgnoresCaseSharedWithAnother,
    KeepsCaseSharedWithAnother
};
int ExpectEveryPhotoRightlyNamed(const fs::path& folder, const Card& card, Folder kind) {
    const bool ignoresCase =
        kind == Folder::IgnoresCase || kind == Folder::IgnoresCaseSharedWithAnother;
    const bool alone = kind == Folder::IgnoresCase || kind == Folder::KeepsCase;
    std::map<std::int64_t, std::set<int>> numbersOfSecond;
    std::set<std::string> seen;
    int renamed = 0;
    for (const std::string& name : Listing(folder)) {
        const std::string content = ReadFile(folder / name);
        auto time = card.timeOf.find(content);
        if (time == card.timeOf.end()) continue; // another program's
        EXPECT_TRUE(seen.insert(content).second) << content << " under two names";
        const int number = NumberAmongNamesOf(time->second, name);
        EXPECT_GE(number, 0) << name << " holds " << content;
        numbersOfSecond[time->second].insert(number);
        auto earlier = card.earlierNumber.find(content);
        if (ignoresCase && earlier != card.earlierNumber.end()) {
            EXPECT_LE(number, earlier->second) << content << " moved up to " << name;
        }
        renamed += name != content;
    }
    EXPECT_EQ(seen.size(), card.timeOf.size()) << "photos lost";
    for (const auto& [second, numbers] : numbersOfSecond)
        if (alone) {
            EXPECT_EQ(*numbers.rbegin(), static_cast<int>(numbers.size()) - 1)
                << "a gap among the numbers of " << second;
        }
    return renamed;
}

// Another program (a phone sync, an import tool) writing photos named like
// the run's into the folder meanwhile, each only where the name is free, as
// such programs do. Runs in a process of its own until stopped.
class ForeignCreator {
  public:
    // Returns once the other program has made its first file, so that it is
    // at work when the run starts.
    ForeignCreator(const fs::path& folder, const Card& card) {
        std::vector<std::int64_t> seconds;
        for (const auto& [name, time] : card.timeOf)
            seconds.push_back(time);
        int stop[2], made[2];
        if (pipe2(stop, O_CLOEXEC) != 0 || pipe2(made, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        child_ = fork();
        if (child_ != 0) {
            close(stop[0]);
            close(made[1]);
            stop_ = stop[1];
            made_ = made[0];
            char byte;
            if (read(made_, &byte, 1) != 1) throw std::runtime_error("the other program failed");
            fcntl(made_, F_SETFL, O_NONBLOCK);
            return;
        }
        close(stop[1]);
        close(made[0]);
        fcntl(stop[0], F_SETFL, O_NONBLOCK);
        std::mt19937 random(1);
        char byte;
        // Until the parent closes its end: each file written whole, one a
        // millisecond at most, so that it goes on through the run.
        while (read(stop[0], &byte, 1) < 0 && errno == EAGAIN) {
            const std::int64_t second = seconds[random() % seconds.size()];
            const std::string name = PhotoNameOf(second, static_cast<int>(random() % 12));
            if (std::FILE* file = std::fopen((folder / name).c_str(), "wx")) {
                std::fputs("other", file);
                std::fclose(file);
                if (write(made[1], "+", 1) != 1) break;
            }
            usleep(1000);
        }
        _exit(0);
    }
    // How many files it has made since it started, or since the last call.
    int MadeSinceLastAsked() {
        int count = 0;
        char bytes[256];
        for (ssize_t got; (got = read(made_, bytes, sizeof bytes)) > 0;)
            count += static_cast<int>(got);
        return count;
    }
    void Stop() {
        close(stop_);
        waitpid(child_, nullptr, 0);
        close(made_);
    }

  private:
    pid_t child_;
    int stop_ = -1;
    int made_ = -1;
};

// Every file of the other program's is whole: none was replaced or truncated.
int ExpectForeignFilesIntact(const fs::path& folder, const Card& card) {
    int foreign = 0;
    for (const std::string& name : Listing(folder)) {
        const std::string content = ReadFile(folder / name);
        if (card.timeOf.count(content) != 0) continue;
        ++foreign;
        EXPECT_EQ(content, "other") << name;
    }
    return foreign;
}

// --- The media ---

// A folder on a medium: the run works in `run`; `kept` is the same folder
// where the medium keeps its files (on a server, the server's own folder),
// which no client's cache colours.
struct Place {
    fs::path run;
    fs::path kept;
};

// A medium, mounted on its first use in a test process and left when the
// test suite ends.
class Medium {
  public:
    explicit Medium(bool ignoresCase) : ignoresCase_(ignoresCase) {}
    virtual ~Medium() = default;

    // Why it cannot be mounted here, or empty once it is.
    const std::string& WhyNotMounted() {
        if (!tried_) {
            tried_ = true;
            whyNot_ = Mount();
        }
        return whyNot_;
    }
    // A new empty folder on it.
    Place NewFolder() {
        const std::string name = "folder" + std::to_string(++folders_);
        fs::create_directory(Kept() / name);
        return {Run() / name, Kept() / name};
    }
    void Unmount() {
        if (tried_) Leave();
        tried_ = false;
        whyNot_.clear();
    }
    bool IgnoresCase() const { return ignoresCase_; }

  protected:
    // Mounts it: why it failed, or empty.
    virtual std::string Mount() = 0;
    // Undoes what Mount did, a failed one too.
    virtual void Leave() = 0;
    // The medium's root as the run sees it, and as the medium keeps it.
    virtual fs::path Run() const = 0;
    virtual fs::path Kept() const { return Run(); }

  private:
    const bool ignoresCase_;
    bool tried_ = false;
    std::string whyNot_;
    int folders_ = 0;
};

// A camera card: an exFAT image on a loop device through exfat-fuse, which
// ignores letter case and refuses both the no-replace rename and hard links.
class ExFatCard : public Medium {
  public:
    ExFatCard() : Medium(true) {}

  protected:
    std::string Mount() override {
        if (std::string why = WhyNoFuseMount(); !why.empty()) return why;
        if (!Succeeds("command -v mkfs.exfat mount.exfat-fuse losetup"))
            return "mkfs.exfat (exfatprogs), mount.exfat-fuse (exfat-fuse) or losetup missing";
        work_ = std::make_unique<TempFolder>();
        const fs::path image = work_->path() / "card.img";
        std::ofstream(image).close();
        fs::resize_file(image, 32 << 20);
        if (!Succeeds("mkfs.exfat " + image.string())) return "mkfs.exfat failed";
        loopDevice_ = FirstLineOf("losetup -f --show " + image.string() + " 2>/dev/null");
        if (loopDevice_.empty()) return "no free loop device";
        fs::create_directory(work_->path() / "card");
        if (!Succeeds("mount.exfat-fuse " + loopDevice_ + " " + (work_->path() / "card").string()))
            return "mount.exfat-fuse failed";
        mountPoint_ = work_->path() / "card";
        return {};
    }
    void Leave() override {
        if (!mountPoint_.empty()) Succeeds("umount " + mountPoint_.string());
        if (!loopDevice_.empty()) Succeeds("losetup -d " + loopDevice_);
        work_.reset();
        mountPoint_.clear();
        loopDevice_.clear();
    }
    fs::path Run() const override { return mountPoint_; }

  private:
    std::unique_ptr<TempFolder> work_;
    std::string loopDevice_;
    fs::path mountPoint_;
};

// A NAS folder through sshfs, with sftp-server started directly by sshfs (no
// ssh daemon): it refuses the no-replace rename and shows every name with an
// inode number of its own, with or without the server's hard links.
class SftpNas : public Medium {
  public:
    enum Server { WithHardLinks, WithoutHardLinks };
    explicit SftpNas(Server server) : Medium(false), server_(server) {}

    // The server's folder mounted once more, as a computer of its own would
    // mount it: where, or empty where sshfs failed (`failed` says how).
    fs::path MountAnotherComputer(std::string& failed) {
        const fs::path point = work_->path() / ("computer" + std::to_string(mounts_.size() + 1));
        failed = MountOn(point);
        return failed.empty() ? point : fs::path();
    }

  protected:
    // Mounts the server's folder on `point`: empty, or the command that
    // failed.
    std::string MountOn(const fs::path& point) {
        fs::create_directory(point);
        const std::string mount = Unpacked("usr/bin/sshfs") +
                                  " -o ssh_command=" + (work_->path() / "sftp-server").string() +
                                  " localhost:" + Kept().string() + " " + point.string();
        if (!Succeeds(mount)) return mount;
        mounts_.push_back(point);
        return {};
    }

    std::string Mount() override {
        if (std::string why = WhyNoMountBy("usr/bin/sshfs"); !why.empty()) return why;
        work_ = std::make_unique<TempFolder>();
        fs::create_directory(Kept());
        const fs::path server = work_->path() / "sftp-server";
        std::ofstream(server) << "#!/bin/sh\nexec "
                              << (kUnpacked / "usr/lib/openssh/sftp-server").string()
                              << (server_ == WithoutHardLinks ? " -P hardlink" : "") << "\n";
        fs::permissions(server, fs::perms::owner_all);
        if (std::string failed = MountOn(Run()); !failed.empty()) return "sshfs failed: " + failed;
        return {};
    }
    void Leave() override {
        for (const fs::path& mounted : mounts_)
            Succeeds("umount " + mounted.string());
        mounts_.clear();
        work_.reset();
    }
    fs::path Run() const override { return work_->path() / "share"; }
    fs::path Kept() const override { return work_->path() / "server"; }

  private:
    const Server server_;
    std::unique_ptr<TempFolder> work_;
    std::vector<fs::path> mounts_;
};

// A Windows share of a NAS: Debian's Samba serving a folder on 127.0.0.1, its
// state under build/, reached through smbnetfs (FUSE; the kernel here has no
// cifs). The share finds names in any letter case and refuses both the
// no-replace rename and links. Photos are made on the server itself:
// smbnetfs closes a file after close() returns, and Samba then gives a file
// written through it the time of that close.
class SmbShare : public Medium {
  public:
    SmbShare() : Medium(true) {}

  protected:
    std::string Mount() override {
        if (std::string why = WhyNoFuseMount(); !why.empty()) return why;
        if (!Succeeds("command -v smbd smbnetfs smbstatus"))
            return "smbd (samba) or smbnetfs missing";
        fs::remove_all(State());
        fs::create_directories(State() / "home/.smb");
        fs::create_directories(Kept());
        fs::create_directories(State() / "mnt");
        const std::string dir = State().string();
        std::ofstream(State() / "smb.conf")
            << "[global]\n  interfaces = 127.0.0.1\n  bind interfaces only = yes\n"
            << "  pid directory = " << dir << "\n  lock directory = " << dir
            << "\n  state directory = " << dir << "\n  cache directory = " << dir
            << "\n  private dir = " << dir << "\n  ncalrpc dir = " << dir << "/ncalrpc"
            << "\n  log file = " << dir << "/log.%m\n  map to guest = Bad User\n"
            << "  server role = standalone server\n  disable netbios = yes\n"
            << "  smbd profiling level = count\n  load printers = no\n"
            << "[photos]\n  path = " << dir << "/share\n  read only = no\n  guest ok = yes\n"
            << "  force user = root\n";
        std::ofstream(State() / "home/.smb/smbnetfs.conf") << "auth \"guest\" \"\"\n";
        fs::permissions(State() / "home/.smb/smbnetfs.conf",
                        fs::perms::owner_read | fs::perms::owner_write);
        std::ofstream(State() / "home/.smb/smb.conf").close();
        if (!Succeeds("smbd -D -s " + dir + "/smb.conf"))
            return "smbd failed to start (is port 445 of 127.0.0.1 taken?)";
        served_ = true;
        if (!Succeeds("HOME=" + dir + "/home smbnetfs " + dir + "/mnt")) return "smbnetfs failed";
        mounted_ = true;
        // smbd takes a moment to listen: wait until the share takes a folder.
        std::error_code error;
        for (int wait = 0; wait < 200 && !fs::create_directory(Run() / "ready", error); ++wait)
            usleep(100'000);
        if (!fs::is_directory(Kept() / "ready"))
            return "the share took no folder: " + error.message();
        return {};
    }
    void Leave() override {
        if (mounted_) Succeeds("umount " + (State() / "mnt").string());
        // The next test's server listens on the same port: wait for this one
        // to end.
        if (served_)
            Succeeds("pid=$(cat " + (State() / "smbd.pid").string() +
                     ") && kill $pid && for i in $(seq 50); do kill -0 $pid || exit 0; "
                     "sleep 0.1; done");
        mounted_ = served_ = false;
    }
    fs::path Run() const override { return State() / "mnt/127.0.0.1/photos"; }
    fs::path Kept() const override { return State() / "share"; }

  private:
    static fs::path State() { return kUnpacked.parent_path() / "samba"; }
    bool served_ = false, mounted_ = false;
};

// An NTFS disk as some systems mount it: lowntfs-3g with ignore_case, which
// lists every name in lower case and answers a rename that changes letter
// case alone with success, changing nothing. An image file, no loop device.
class NtfsIgnoringCase : public Medium {
  public:
    NtfsIgnoringCase() : Medium(true) {}

  protected:
    std::string Mount() override {
        if (std::string why = WhyNoMountBy("bin/lowntfs-3g"); !why.empty()) return why;
        work_ = std::make_unique<TempFolder>();
        const fs::path image = work_->path() / "disk.img";
        std::ofstream(image).close();
        fs::resize_file(image, 16 << 20);
        if (!Succeeds(Unpacked("sbin/mkntfs") + " -F -Q -q " + image.string()))
            return "mkntfs failed";
        fs::create_directory(work_->path() / "disk");
        const std::string mount = Unpacked("bin/lowntfs-3g") + " -o ignore_case " + image.string() +
                                  " " + (work_->path() / "disk").string();
        if (!Succeeds(mount)) return mount + " failed";
        disk_ = work_->path() / "disk";
        return {};
    }
    void Leave() override {
        if (!disk_.empty()) Succeeds("umount " + disk_.string());
        disk_.clear();
        work_.reset();
    }
    fs::path Run() const override { return disk_; }

  private:
    std::unique_ptr<TempFolder> work_;
    fs::path disk_;
};

enum class MediumKind { ExFatCard, SftpWithHardLinks, SftpWithoutHardLinks, SmbShare, Ntfs };

std::string NameOf(MediumKind kind) {
    switch (kind) {
    case MediumKind::ExFatCard:
        return "ExFatCard";
    case MediumKind::SftpWithHardLinks:
        return "SftpWithHardLinks";
    case MediumKind::SftpWithoutHardLinks:
        return "SftpWithoutHardLinks";
    case MediumKind::SmbShare:
        return "SmbShare";
    case MediumKind::Ntfs:
        return "NtfsIgnoringCase";
    }
    return {};
}
void PrintTo(MediumKind kind, std::ostream* out) {
    *out << NameOf(kind);
}

// A test on a folder of its own on one medium.
class MediumTest : public testing::Test {
  protected:
    static void TearDownTestSuite() {
        for (auto& [kind, medium] : media)
            medium->Unmount();
    }

    // Skips the test where the medium cannot be mounted here, saying why.
    void Use(MediumKind kind) {
        std::unique_ptr<Medium>& made = media[kind];
        if (!made) made = Make(kind);
        medium = made.get();
        if (const std::string& why = medium->WhyNotMounted(); !why.empty()) GTEST_SKIP() << why;
        SetTimeZone("UTC");
        place = medium->NewFolder();
    }
    Folder Alone() const { return medium->IgnoresCase() ? Folder::IgnoresCase : Folder::KeepsCase; }
    Folder Shared() const {
        return medium->IgnoresCase() ? Folder::IgnoresCaseSharedWithAnother
                                     : Folder::KeepsCaseSharedWithAnother;
    }

    Medium* medium = nullptr;
    Place place;

  private:
    static std::unique_ptr<Medium> Make(MediumKind kind) {
        switch (kind) {
        case MediumKind::ExFatCard:
            return std::make_unique<ExFatCard>();
        case MediumKind::SftpWithHardLinks:
            return std::make_unique<SftpNas>(SftpNas::WithHardLinks);
        case MediumKind::SftpWithoutHardLinks:
            return std::make_unique<SftpNas>(SftpNas::WithoutHardLinks);
        case MediumKind::SmbShare:
            return std::make_unique<SmbShare>();
        case MediumKind::Ntfs:
            return std::make_unique<NtfsIgnoringCase>();
        }
        return nullptr;
    }
    static inline std::map<MediumKind, std::unique_ptr<Medium>> media;
};

class MediaTest : public MediumTest, public testing::WithParamInterface<MediumKind> {
  protected:
    void SetUp() override { Use(GetParam()); }
};

std::string MediumLabel(const testing::TestParamInfo<MediumKind>& row) {
    return NameOf(row.param);
}

// --- What every medium does alike ---

// A card copied to the medium: every photo named after its time without
// gaps, a photo named before in the camera's letter case keeps its number
// where the medium ignores case, nothing else is left on the medium, and a
// second run renames nothing: the names do not pile up run after run.
TEST_P(MediaTest, ARealisticCardIsNamedWithoutGapsAndASecondRunRenamesNothing) {
    const Card photos = MakeRealisticCard(place.kept, 30, 20261213);

    RunResult first = RunProgram(place.run);

    EXPECT_EQ(first.status, 0) << first.output;
    const int renamed = ExpectEveryPhotoRightlyNamed(place.kept, photos, Alone());
    EXPECT_EQ(first.output, Message(renamed));
    const Names names = Listing(place.kept);
    EXPECT_EQ(names.size(), photos.timeOf.size());
    EXPECT_EQ(RunProgram(place.run).output, Message(0));
    EXPECT_EQ(Listing(place.kept), names);
}

INSTANTIATE_TEST_SUITE_P(Media, MediaTest,
                         testing::Values(MediumKind::ExFatCard, MediumKind::SftpWithHardLinks,
                                         MediumKind::SftpWithoutHardLinks, MediumKind::SmbShare),
                         MediumLabel);

// Another program writing photos named like the run's meanwhile: no file of
// either is lost or replaced.
class AnotherProgramTest : public MediaTest {};

TEST_P(AnotherProgramTest, WritingPhotosMeanwhileLosesNothing) {
    const Card photos = MakeRealisticCard(place.run, 30, 7);
    ForeignCreator other(place.run, photos);
    other.MadeSinceLastAsked();
    RunResult result = RunProgram(place.run);
    const int meanwhile = other.MadeSinceLastAsked();
    other.Stop();

    EXPECT_GT(meanwhile, 0) << "the other program made nothing while the run went on";
    ExpectEveryPhotoRightlyNamed(place.kept, photos, Shared());
    const int made = ExpectForeignFilesIntact(place.kept, photos);
    // A file of the other's listed between its making and its writing is
    // empty: it keeps its name, on a line of its own.
    EXPECT_EQ(result.status, NotRenamedIn(result.output) > 0 ? 1 : 0) << result.output;
    EXPECT_LE(NotRenamedIn(result.output), made) << result.output;
    std::printf("another program made %d files, %d while the run went on, all whole\n", made,
                meanwhile);
}

INSTANTIATE_TEST_SUITE_P(Media, AnotherProgramTest,
                         testing::Values(MediumKind::ExFatCard, MediumKind::SftpWithHardLinks,
                                         MediumKind::SftpWithoutHardLinks),
                         MediumLabel);

// A preview says what the run will do where a stopped run left a
// reservation: one an hour old goes, one a minute old holds its number
// unreported, an entry of the mark's size with other content is a photo.
// The preview's renames, count and status are the run's.
class StoppedRunTest : public MediaTest {};

TEST_P(StoppedRunTest, APreviewSaysWhatTheRunWillDo) {
    const std::int64_t second = UnixSeconds(2024, 7, 16, 9, 30, 12);
    const std::string named = "IMG_20240716_093012.jpg";
    struct Case {
        const char* label;
        std::string content;
        std::int64_t writtenAt;
        std::string renames;
    };
    const std::int64_t now = std::time(nullptr);
    const std::vector<Case> cases = {
        {"old", kReservationMark, now - 3600, "DSC_0001.JPG -> " + named + "\n"},
        {"fresh", kReservationMark, now - 60, "DSC_0001.JPG -> IMG_20240716_093012_1.jpg\n"},
        {"a photo", std::string(kReservationMarkSize, 'x'), second,
         "DSC_0001.JPG -> IMG_20240716_093012_1.jpg\n"},
    };
    for (const Case& c : cases) {
        const fs::path folder = c.label;
        fs::create_directory(place.kept / folder);
        std::ofstream(place.kept / folder / named) << c.content;
        ASSERT_TRUE(SetWriteTime(place.run / folder / named, c.writtenAt));
        MakePhoto(place.kept / folder / "DSC_0001.JPG", second);

        const RunResult preview = RunProgram(place.run / folder, {"-n"});
        const RunResult run = RunProgram(place.run / folder, {"-v"});

        EXPECT_EQ(preview.output, c.renames + ReportLine(kWouldRenameText, 1)) << c.label;
        EXPECT_EQ(run.output, c.renames + Message(1)) << c.label;
        EXPECT_EQ(preview.status, 0) << c.label << ": " << preview.errors;
        EXPECT_EQ(run.status, 0) << c.label << ": " << run.errors;
    }
}

// Where the folder ignores letter case an edited photo's old name in other
// letters (img_..._1.JPG) holds its number, and where it keeps case it does
// not: the preview, which looks at the folder without writing, numbers as
// the run does on both.
TEST_P(StoppedRunTest, APreviewNumbersAsTheRunWhetherTheFolderIgnoresCaseOrNot) {
    const std::int64_t second = UnixSeconds(2024, 7, 16, 9, 30, 12);
    MakePhoto(place.kept / "img_20240716_093012_1.JPG", UnixSeconds(2023, 5, 6, 7, 8, 9));
    MakePhoto(place.kept / "DSC_0001.JPG", second);
    MakePhoto(place.kept / "DSC_0002.JPG", second);
    const std::string numbered = medium->IgnoresCase() ? "_2" : "_1";
    const std::string renames = "img_20240716_093012_1.JPG -> IMG_20230506_070809.jpg\n"
                                "DSC_0001.JPG -> IMG_20240716_093012.jpg\n"
                                "DSC_0002.JPG -> IMG_20240716_093012" +
                                numbered + ".jpg\n";

    const RunResult preview = RunProgram(place.run, {"-n"});
    const RunResult run = RunProgram(place.run, {"-v"});

    EXPECT_EQ(preview.output, renames + ReportLine(kWouldRenameText, 3));
    EXPECT_EQ(run.output, renames + Message(3));
}

INSTANTIATE_TEST_SUITE_P(Media, StoppedRunTest,
                         testing::Values(MediumKind::ExFatCard, MediumKind::SftpWithHardLinks),
                         MediumLabel);

// --- What one medium does of its own ---

class CameraCardTest : public MediumTest {
  protected:
    void SetUp() override { Use(MediumKind::ExFatCard); }
};

TEST_F(CameraCardTest, PhotosAreRenamedAndASecondRunRenamesNothing) {
    const fs::path card = place.run;
    const std::int64_t second = UnixSeconds(2024, 7, 16, 9, 30, 12);
    MakePhoto(card / "DSC_0001.JPG", UnixSeconds(2024, 7, 16, 10, 0, 1));
    MakePhoto(card / "DSC_0002.JPG", UnixSeconds(2024, 7, 16, 10, 0, 2));
    MakePhoto(card / "c.jpg", second);
    MakePhoto(card / "d.jpg", second);
    // Its own name but for letter case.
    MakePhoto(card / "img_20240716_110003.JPG", UnixSeconds(2024, 7, 16, 11, 0, 3));
    // A numbered name of another time in other letters: the card ignores
    // case, so its number stays taken for the run that moves it away.
    MakePhoto(card / "img_20240716_093012_1.JPG", UnixSeconds(2023, 5, 6, 7, 8, 9));

    RunResult first = RunProgram(card);

    EXPECT_EQ(first.output, Message(6));
    EXPECT_EQ(first.status, 0);
    const Names renamed = {"IMG_20230506_070809.jpg",   "IMG_20240716_093012.jpg",
                           "IMG_20240716_093012_2.jpg", "IMG_20240716_100001.jpg",
                           "IMG_20240716_100002.jpg",   "IMG_20240716_110003.jpg"};
    ASSERT_EQ(Listing(card), renamed);
    EXPECT_EQ(ReadFile(card / "IMG_20240716_100001.jpg"), "DSC_0001.JPG");
    EXPECT_EQ(ReadFile(card / "IMG_20240716_110003.jpg"), "img_20240716_110003.JPG");
    EXPECT_EQ(ReadFile(card / "IMG_20230506_070809.jpg"), "img_20240716_093012_1.JPG");
    EXPECT_EQ((std::set<std::string>{ReadFile(card / "IMG_20240716_093012.jpg"),
                                     ReadFile(card / "IMG_20240716_093012_2.jpg")}),
              (std::set<std::string>{"c.jpg", "d.jpg"}));

    RunResult again = RunProgram(card);
    EXPECT_EQ(again.output, Message(0));
    EXPECT_EQ(Listing(card), renamed);
}

// A photo already bearing its name in other letter case holds its number:
// it is never pushed above it, and no number is left free below the others,
// whatever the order of listing.
TEST_F(CameraCardTest, APhotoNamedInOtherLetterCaseHoldsItsNumber) {
    const std::int64_t second = UnixSeconds(2024, 7, 16, 9, 30, 12);
    const std::string stem = "IMG_20240716_093012";
    const std::vector<Names> rows = {
        {"DSC_0001.JPG", stem + ".JPG", "DSC_0002.JPG"},
        {"DSC_0001.JPG", "DSC_0002.JPG", stem + "_1.JPG"},
        {"img_20240716_093012_2.jpg", "DSC_0001.JPG", stem + ".JPG"},
    };
    for (const Names& made : rows) {
        TempFolder here(place.run);
        Card photos;
        for (const std::string& name : made) {
            MakePhoto(here.path() / name, second);
            photos.timeOf[name] = second;
            if (!name.starts_with("DSC")) photos.earlierNumber[name] = NumberInAnyCase(name);
        }

        RunResult result = RunProgram(here.path());

        EXPECT_EQ(result.output, Message(3)) << made[1];
        ExpectEveryPhotoRightlyNamed(here.path(), photos, Folder::IgnoresCase);
        EXPECT_EQ(RunProgram(here.path()).output, Message(0)) << made[1];
    }
}

class NasFolderTest : public MediaTest {};

// Two computers on one NAS folder, each with a mount of its own, where
// flock holds only within one: both start at once, round after round, and
// take turns by the folder's own lock entry. No photo is lost, the names
// are those one run gives, neither run reports a failure, the counts add up,
// and nothing but the photos is left. Checked on the server itself: each
// mount's cache may still show an entry as the other computer found it.
TEST_P(NasFolderTest, TwoComputersRunningAtOnceTakeTurns) {
    std::string failed;
    const fs::path otherComputer = static_cast<SftpNas*>(medium)->MountAnotherComputer(failed);
    ASSERT_TRUE(failed.empty()) << failed;
    const fs::path other = otherComputer / place.run.filename();
    for (std::uint32_t round = 1; round <= 6; ++round) {
        const fs::path folder = "round" + std::to_string(round);
        const fs::path onServer = place.kept / folder;
        fs::create_directory(onServer);
        const Card photos = MakeRealisticCard(onServer, 40, round);
        const Prediction expected = PredictRun(onServer);
        RunResult second;
        std::thread secondComputer([&] { second = RunProgram(other / folder); });
        RunResult first = RunProgram(place.run / folder);
        secondComputer.join();

        const std::string where = "round " + std::to_string(round);
        int reported = 0;
        for (const RunResult* run : {&first, &second}) {
            EXPECT_EQ(run->status, 0) << where << ": " << run->output << run->errors;
            EXPECT_EQ(NotRenamedIn(run->output), 0) << where << ": " << run->output;
            const std::size_t digits = run->output.find_first_of("0123456789");
            if (digits != std::string::npos) reported += std::stoi(run->output.substr(digits));
        }
        ExpectEveryPhotoRightlyNamed(onServer, photos, Folder::KeepsCase);
        const Names names = Listing(onServer);
        EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected.names) << where;
        EXPECT_EQ(reported, expected.renamed) << where;
        if (HasFailure()) break;
    }
}

INSTANTIATE_TEST_SUITE_P(Sftp, NasFolderTest,
                         testing::Values(MediumKind::SftpWithHardLinks,
                                         MediumKind::SftpWithoutHardLinks),
                         MediumLabel);

class NtfsIgnoringCaseTest : public MediumTest {
  protected:
    void SetUp() override { Use(MediumKind::Ntfs); }
};

// Photos of other names are renamed and counted; a photo that bears its name
// in other letter case already keeps its number, uncounted and unreported;
// and a second run renames nothing, though every name lists in lower case.
TEST_F(NtfsIgnoringCaseTest, ALetterCaseTheDiskCannotChangeIsNeitherCountedNorReported) {
    const fs::path disk = place.run;
    const std::int64_t early = UnixSeconds(2023, 1, 1, 0, 0, 0);
    const std::int64_t late = UnixSeconds(2024, 1, 1, 10, 0, 0);
    MakePhoto(disk / "DSC_0001.JPG", late);
    MakePhoto(disk / "c.jpg", early);
    MakePhoto(disk / "img_20230101_000000.jpg", early);

    RunResult first = RunProgram(disk);

    EXPECT_EQ(first.output, Message(2));
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(Listing(disk), (Names{"img_20230101_000000.jpg", "img_20230101_000000_1.jpg",
                                    "img_20240101_100000.jpg"}));
    EXPECT_EQ(ReadFile(disk / "img_20230101_000000.jpg"), "img_20230101_000000.jpg");
    EXPECT_EQ(ReadFile(disk / "img_20230101_000000_1.jpg"), "c.jpg");
    EXPECT_EQ(RunProgram(disk).output, Message(0));
}

// The user's second name of a named photo, made with ln: the photo keeps its
// name, the favourite is a photo of that second too and takes the next
// number, and neither name goes, now or once an hour has passed.
TEST_F(NtfsIgnoringCaseTest, AUsersSecondNameOfANamedPhotoStays) {
    const fs::path disk = place.run;
    const std::int64_t second = UnixSeconds(2024, 7, 16, 9, 30, 12);
    MakePhoto(disk / "img_20240716_093012.jpg", second);
    fs::create_hard_link(disk / "img_20240716_093012.jpg", disk / "favourite.jpg");

    RunResult first = RunProgram(disk);

    EXPECT_EQ(first.output, Message(1));
    EXPECT_EQ(first.status, 0);
    const Names both = {"img_20240716_093012.jpg", "img_20240716_093012_1.jpg"};
    EXPECT_EQ(Listing(disk), both);
    EXPECT_EQ(ReadFile(disk / "img_20240716_093012_1.jpg"), "img_20240716_093012.jpg");
    EXPECT_EQ(RunProgram(disk).output, Message(0));
    EXPECT_EQ(Listing(disk), both);
}

} // namespace
