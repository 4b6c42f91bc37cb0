#include "finishing/shoot_paths.hpp"

#include "photo_fixtures.hpp"
#include "testing/router_fixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <map>

namespace marlowen::finishing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using vt_photo_core::testing::read_file;
using vt_photo_core::testing::write_file;
using testing::ScopedHome;

TEST(ShootPaths, FilterKeepsOrderAndQuotesThePathAsSent) {
    const ShootPaths split = filter_shoot_paths(
        "/shoot", {"/shoot/b.jpg", "/other/a.jpg", "/shoot/a.jpg", "/shoot/../x", "/shoot/\xff.jpg"});
    EXPECT_THAT(split.kept, ::testing::ElementsAre("/shoot/b.jpg", "/shoot/a.jpg", "/shoot/\xff.jpg"));
    EXPECT_THAT(split.failures, ::testing::ElementsAre("/other/a.jpg: кадр не из этой съёмки — пропущен",
                                                       "/shoot/../x: кадр не из этой съёмки — пропущен"));
}

TEST(ShootPaths, FailureLinesNameThePathOnce) {
    EXPECT_EQ(failure_line("/shoot/a.jpg", "/shoot/a.jpg: No such file"), "/shoot/a.jpg: No such file");
    EXPECT_EQ(failure_line("/shoot/a.jpg", "кадр уже в _Rejected"), "/shoot/a.jpg: кадр уже в _Rejected");
    EXPECT_EQ(failure_line("/shoot/a.jpg", "/shoot/a.jpg.xmp: busy"), "/shoot/a.jpg: /shoot/a.jpg.xmp: busy");
}

// Every content and kind of entry below a folder, links not followed.
std::map<std::string, std::string> tree_of(const fs::path& folder) {
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string rel = fs::relative(entry.path(), folder).string();
        if (entry.is_symlink())
            tree[rel] = "link " + fs::read_symlink(entry.path()).string();
        else if (entry.is_regular_file())
            tree[rel] = read_file(entry.path());
        else
            tree[rel] = "other";
    }
    return tree;
}

std::size_t journal_lines(const fs::path& journal) {
    const std::string text = read_file(journal);
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// A shoot with what a hostile or unlucky page could point at: a folder link leading out, a link
// looping back into the shoot, a photo that is a link, a FIFO, a socket and a folder named like
// photos, and names that were never files.
class ShootRule : public ::testing::Test, public testing::RouterFixture {
protected:
    void SetUp() override {
        open_shoot();
        outside = temp / "elsewhere";
        write_file(outside / "c.jpg", jpeg());
        write_file(outside / "b.jpg", "b");
        write_file(root() / "a.jpg", jpeg());
        write_file(root() / "dirx.jpg" / "inner.jpg", "inner");
        fs::create_directory_symlink(outside, root() / "lnk");
        fs::create_directory_symlink(".", root() / "loop");
        fs::create_symlink(outside / "c.jpg", root() / "linked.jpg");
        ASSERT_EQ(::mkfifo((root() / "fifo.jpg").c_str(), 0600), 0);
        make_socket(root() / "sock.jpg");
        // A device node only where this process may make one (as root).
        has_device = ::mknod((root() / "null.jpg").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
    }
    void TearDown() override {
        if (socket_fd >= 0) ::close(socket_fd);
    }

    static std::string jpeg() {
        return vt_photo_core::testing::jpeg_bytes(
            vt_photo_core::testing::quadrant_image(64, 48, vt_photo_core::PixelLayout::rgb8));
    }

    void make_socket(const fs::path& path) {
        socket_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(socket_fd, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        ASSERT_LT(path.native().size(), sizeof address.sun_path);
        std::copy(path.native().begin(), path.native().end(), address.sun_path);
        ASSERT_EQ(::bind(socket_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    }

    // The paths no command may act on.
    std::vector<std::string> refused_paths() const {
        std::vector<std::string> paths = {photo("lnk/c.jpg"), photo("lnk/b.jpg"), photo("loop/loop/a.jpg"),
                                          photo("linked.jpg"), photo("fifo.jpg"), photo("sock.jpg"), photo("dirx.jpg"),
                                          photo("gone.jpg"), photo("lnk"),
                                          // The system would read this one as a.jpg: a second name
                                          // (and key) for one photo.
                                          photo("a.jpg") + std::string("\0.png", 5)};
        if (has_device) paths.push_back(photo("null.jpg"));
        return paths;
    }

    fs::path outside;
    int socket_fd = -1;
    bool has_device = false;
};

TEST_F(ShootRule, NoCommandReachesOutsideOrActsOnWhatIsNotARegularFile) {
    const ScopedHome home(temp / "home");
    const auto outside_before = tree_of(outside);
    const auto shoot_before = tree_of(root());
    const std::size_t lines_before = journal_lines(session().journal_path());

    for (const std::string& path : refused_paths()) {
        SCOPED_TRACE(path);
        // Each call comes back (a FIFO is never waited on) and refuses.
        EXPECT_FALSE(call("set_verdict", {{"path", path}, {"verdict", "keep"}}).ok);
        EXPECT_FALSE(call("set_rating", {{"path", path}, {"stars", 3}}).ok);
        EXPECT_EQ(result("set_verdicts", {{"paths", {path}}, {"verdict", "reject"}}), 0);
        EXPECT_EQ(result("set_ratings", {{"paths", {path}}, {"stars", 2}}), 0);
        EXPECT_EQ(result("set_labels", {{"paths", {path}}, {"label", 1}}), 0);

        const json moved = result("move_to_rejected", {{"paths", {path}}});
        EXPECT_EQ(moved["moved"], 0);
        ASSERT_EQ(moved["failed"].size(), 1u);
        // A path that is not below the root keeps the refusal's own text ("кадр {} лежит вне съёмки {}").
        const bool below = path.find('\0') == std::string::npos;
        if (below) {
            EXPECT_EQ(occurrences(moved["failed"][0], path), 1u) << moved["failed"][0];
        }

        EXPECT_EQ(result("recycle_preflight", {{"paths", {path}}}), nullptr);
        const json recycled = result("recycle", {{"paths", {path}}});
        EXPECT_EQ(recycled["recycled"], 0);
        EXPECT_TRUE(recycled["destroyed"].empty());
        ASSERT_EQ(recycled["failed"].size(), 1u);
        EXPECT_EQ(occurrences(recycled["failed"][0], path), 1u) << recycled["failed"][0];

        const json copied = result("copy_to_selected", {{"paths", {path}}});
        EXPECT_EQ(copied["copied"], 0);
        EXPECT_EQ(copied["failed"].size(), 1u);
        const json written = result("write_xmp", {{"items", {{{"path", path}, {"stars", 3}, {"label", "Red"}}}}});
        EXPECT_EQ(written["created"], 0);
        EXPECT_EQ(written["merged"], 0);
        EXPECT_EQ(written["failed"].size(), 1u);
    }

    EXPECT_EQ(tree_of(outside), outside_before);
    EXPECT_EQ(tree_of(root()), shoot_before);  // no sidecar, no _Rejected, no _Selected
    EXPECT_EQ(journal_lines(session().journal_path()), lines_before);
    EXPECT_TRUE(session().intents().empty());
    EXPECT_TRUE(session().history().empty());

    // The one real photo still works through the same commands.
    EXPECT_TRUE(call("set_verdict", {{"path", photo("a.jpg")}, {"verdict", "keep"}}).ok);
    EXPECT_EQ(result("write_xmp", {{"items", {{{"path", photo("a.jpg")}, {"stars", 4}}}}})["created"], 1);
    EXPECT_EQ(tree_of(outside), outside_before);
}

// A real photo whose sidecar's name holds a FIFO or a link leading out: the sidecar is neither
// waited on, nor followed, nor copied along.
TEST_F(ShootRule, SidecarsThatAreNotRegularFilesAreLeftAlone) {
    write_file(root() / "f.jpg", "f");
    ASSERT_EQ(::mkfifo((root() / "f.jpg.xmp").c_str(), 0600), 0);
    write_file(root() / "l.jpg", "l");
    write_file(outside / "l.jpg.xmp", "<outside/>");
    fs::create_symlink(outside / "l.jpg.xmp", root() / "l.jpg.xmp");
    const auto outside_before = tree_of(outside);

    const json written = result(
        "write_xmp", {{"items", {{{"path", photo("f.jpg")}, {"stars", 2}}, {{"path", photo("l.jpg")}, {"stars", 2}}}}});
    EXPECT_EQ(written["created"], 0);
    EXPECT_EQ(written["merged"], 0);
    ASSERT_EQ(written["failed"].size(), 2u);
    EXPECT_THAT(written["failed"][0].get<std::string>(), ::testing::HasSubstr("f.jpg.xmp: не обычный файл"));
    EXPECT_THAT(written["failed"][1].get<std::string>(), ::testing::HasSubstr("l.jpg.xmp: не обычный файл"));

    const json copied = result("copy_to_selected", {{"paths", {photo("f.jpg"), photo("l.jpg")}}});
    EXPECT_EQ(copied["copied"], 2);
    EXPECT_FALSE(fs::exists(fs::symlink_status(root() / "_Selected" / "f.jpg.xmp")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(root() / "_Selected" / "l.jpg.xmp")));
    EXPECT_EQ(tree_of(outside), outside_before);
    EXPECT_TRUE(fs::is_symlink(root() / "l.jpg.xmp"));
}

TEST_F(ShootRule, ImageCommandsServeOnlyTheOpenShoot) {
    app.cache = temp / "cache";
    std::vector<std::string> refused = refused_paths();
    refused.push_back("/etc/passwd");
    refused.push_back("/no/such/photo.jpg");
    refused.push_back((outside / "c.jpg").string());
    for (const std::string& path : refused) {
        for (const char* command : {"preview", "histogram"}) {
            const Answer answer = call(command, {{"path", path}});
            EXPECT_FALSE(answer.ok);
            EXPECT_EQ(answer.body, path + ": не кадр открытой съёмки") << command;
        }
        const Answer peak = call("focus_peak", {{"src", path}, {"threshold", 0.5}});
        EXPECT_EQ(peak.body, path + ": не кадр открытой съёмки");
    }
    EXPECT_FALSE(fs::exists(app.cache / "thumbnails"));
    EXPECT_FALSE(fs::exists(app.cache / "peak"));

    const json preview = result("preview", {{"path", photo("a.jpg")}});
    EXPECT_EQ(fs::path(preview.get<std::string>()).parent_path(), app.cache / "thumbnails");
    EXPECT_TRUE(call("histogram", {{"path", photo("a.jpg")}}).ok);
    EXPECT_TRUE(call("focus_peak", {{"src", preview}, {"threshold", 0.5}}).ok);
    EXPECT_TRUE(call("focus_peak", {{"src", photo("a.jpg")}, {"threshold", 0.5}}).ok);
    // Files in the cache that were not made for this shoot's frames lead nowhere: a link, a copy
    // under another name, and a preview of this shoot once another folder is opened.
    fs::create_symlink(outside / "c.jpg", app.cache / "thumbnails" / "0123456789abcdef.jpg");
    fs::copy_file(preview.get<std::string>(), app.cache / "thumbnails" / "fedcba9876543210.jpg");
    for (const char* name : {"0123456789abcdef.jpg", "fedcba9876543210.jpg"}) {
        const std::string planted = (app.cache / "thumbnails" / name).string();
        EXPECT_EQ(call("focus_peak", {{"src", planted}, {"threshold", 0.5}}).body,
                  planted + ": не кадр открытой съёмки");
    }
    state.views->clear();  // as the opening of another folder does
    EXPECT_EQ(call("focus_peak", {{"src", preview}, {"threshold", 0.7}}).body,
              preview.get<std::string>() + ": не кадр открытой съёмки");
}

// The page may name one photo twice in a batch (or under two spellings): it goes to the Trash once
// and is not reported destroyed on its second, empty-handed trip.
TEST_F(ShootRule, APhotoNamedTwiceGoesToTheTrashOnce) {
    const ScopedHome home(temp / "home");
    write_file(root() / "sub" / "d.jpg", jpeg());
    const std::size_t lines_before = journal_lines(session().journal_path());
    const json recycled = result(
        "recycle", {{"paths", {photo("a.jpg"), photo("a.jpg"), photo("sub/d.jpg"), root().string() + "/sub//d.jpg"}}});
    EXPECT_EQ(recycled["recycled"], 2);
    EXPECT_EQ(recycled["recycledPaths"], json({photo("a.jpg"), photo("sub/d.jpg")}));
    EXPECT_TRUE(recycled["destroyed"].empty()) << recycled.dump();
    EXPECT_TRUE(recycled["failed"].empty()) << recycled.dump();
    EXPECT_EQ(journal_lines(session().journal_path()), lines_before + 4);  // an intent and a done each
    EXPECT_EQ(std::distance(fs::directory_iterator(temp / "home" / "data" / "Trash" / "files"), {}), 2);
}

// A copy in `_Selected` is not moved into `_Rejected`: no restore would ever take it back there.
TEST_F(ShootRule, ACopyInSelectedStaysWhereItIs) {
    EXPECT_EQ(result("copy_to_selected", {{"paths", {photo("a.jpg")}}})["copied"], 1);
    const auto before = tree_of(root());
    const json moved = result("move_to_rejected", {{"paths", {photo("_Selected/a.jpg")}}});
    EXPECT_EQ(moved["moved"], 0);
    EXPECT_EQ(moved["failed"], json({photo("_Selected/a.jpg") + ": кадр лежит в _Selected - не перемещаю"}));
    EXPECT_EQ(tree_of(root()), before);
    EXPECT_TRUE(session().intents().empty());
}

// IMG_1.CR2 and IMG_1.NEF share IMG_1.xmp: the first item of the run writes it, the second is a
// failure line, and the sidecar keeps the first one's rating and label.
TEST_F(ShootRule, TwoRawFilesOfOneStemDoNotOverwriteEachOthersSidecar) {
    write_file(root() / "IMG_1.CR2", "cr2");
    write_file(root() / "IMG_1.NEF", "nef");
    const json written = result("write_xmp", {{"items",
                                               {{{"path", photo("IMG_1.CR2")}, {"stars", 5}, {"label", "Green"}},
                                                {{"path", photo("IMG_1.NEF")}, {"stars", 1}, {"label", "Red"}}}}});
    EXPECT_EQ(written["created"], 1);
    EXPECT_EQ(written["merged"], 0);
    ASSERT_EQ(written["failed"].size(), 1u);
    EXPECT_THAT(written["failed"][0].get<std::string>(), ::testing::StartsWith(photo("IMG_1.NEF") + ": сайдкар "));
    const std::string sidecar = read_file(root() / "IMG_1.xmp");
    EXPECT_THAT(sidecar, ::testing::HasSubstr("xmp:Rating=\"5\""));
    EXPECT_THAT(sidecar, ::testing::HasSubstr("xmp:Label=\"Green\""));
    EXPECT_THAT(sidecar, ::testing::Not(::testing::HasSubstr("Red")));
}

}  // namespace
}  // namespace marlowen::finishing
