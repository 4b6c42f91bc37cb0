/*
 * Checks what a session state answers with nothing open, and that a hold taken from it stands on
 * its own. The held session stays alive and locked after the state lets go of it, until the hold
 * itself is replaced.
 */
#include "open_session.hpp"

#include "temp_dir.hpp"

#include <gtest/gtest.h>

namespace marlowen {
namespace {

TEST(OpenSession, NoFolderOpen) {
    OpenSession state;
    auto folder = current_folder(state);
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error().message(), "папка не открыта");
    auto session = current_session(state);
    ASSERT_FALSE(session.ok());
    EXPECT_EQ(session.error().message(), "папка не открыта");
    EXPECT_FALSE(hold_session(state).ok());
    // `root` alone is set, with no session: the folder's answer needs only the former.
    state.root = "/shoot";
    EXPECT_EQ(*current_folder(state), "/shoot");
}

// A held session keeps its lock and the session itself after another folder replaces it.
TEST(OpenSession, HeldSessionOutlivesTheStateAndHoldsItsLock) {
    vt_photo_core::testing::TempDir temp;
    std::filesystem::create_directories(temp.path() / "shoot");
    auto opened = vt_photo_core::Session::open_in(temp.path() / "shoot", temp.path() / "sessions");
    ASSERT_TRUE(opened.ok()) << opened.error().message();
    OpenSession state;
    state.session = std::make_shared<SharedSession>(std::move(*opened));
    const std::shared_ptr<SharedSession> shared = state.session;

    auto held = hold_session(state);
    ASSERT_TRUE(held.ok());
    state.session.reset();
    EXPECT_FALSE(shared->mutex.try_lock());
    // The two owners left are this local pointer and the hold.
    EXPECT_EQ(shared.use_count(), 2);
    held = hold_session(state);  // nothing open now: the first hold is let go
    EXPECT_FALSE(held.ok());
    EXPECT_TRUE(shared->mutex.try_lock());
    // `try_lock` above took the mutex, and destroying a locked `std::mutex` is undefined.
    shared->mutex.unlock();
}

}  // namespace
}  // namespace marlowen
