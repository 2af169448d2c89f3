/*
 * Runs UpdateController against a substitute updater that writes the requests it gets as lines of
 * text and returns answers set beforehand. Comparing those lines checks the order of calls and
 * each argument at once, without touching the network or the machine. The fixture and the
 * controller hold the same substitute, so a test changes the answers through its own pointer,
 * calls the controller and then reads the lines.
 */
#include "core/updater.h"

#include <gtest/gtest.h>

using namespace zentavo::core;

namespace {

// Records what the controller asks for and answers as told; no network, no registry.
class SubstituteUpdater final : public Updater {
public:
    CheckResult check_for_update(const std::string& repo, const std::string& current_version,
                                 const std::string& asset_match) override {
        calls.push_back("check " + repo + " " + current_version + " " + asset_match);
        return check_result;
    }
    // Leaves no line of its own; its answer is visible as the destination in the download line.
    std::string update_download_path(const std::string& asset_name) override {
        return "/tmp/downloads/" + asset_name;
    }
    bool download(const std::string& url, const std::string& dest, std::int64_t expected_size,
                  const std::string& signature_url, const ProgressCallback& progress_cb,
                  const CancelCallback& cancel) override {
        calls.push_back("download " + url + " -> " + dest + " " + std::to_string(expected_size) +
                        " " + signature_url);
        // The callback is optional and some tests pass none; calling an empty std::function would
        // throw.
        if (progress_cb)
            progress_cb(50);
        // Notes just whether a cancel callback arrived, without calling it.
        cancel_given = static_cast<bool>(cancel);
        return download_ok;
    }
    bool apply_update(const std::string& installer_path) override {
        calls.push_back("apply " + installer_path);
        return apply_ok;
    }
    bool ensure_canonical_install(const std::string& appid, const std::string& exe_name,
                                  const std::string& running_version) override {
        calls.push_back("converge " + appid + " " + exe_name + " " + running_version);
        return handed_over;
    }
    void cleanup_stray_copies(const std::string& appid, const std::string& exe_name,
                              const std::vector<std::string>& extra_folders) override {
        calls.push_back("cleanup " + appid + " " + exe_name + " " +
                        std::to_string(extra_folders.size()));
    }

    // The starting answers describe a quiet run: no update found, download and installer succeed,
    // no hand-over. Tests change what they need, and the next test gets a new object.
    CheckResult check_result = CheckResult::none();
    bool download_ok = true;
    bool apply_ok = true;
    bool handed_over = false;
    bool cancel_given = false;
    std::vector<std::string> calls;
};

class Controller : public ::testing::Test {
protected:
    // Must stay declared before the controller, because members are initialised in that order and
    // the controller takes a copy of this pointer.
    std::shared_ptr<SubstituteUpdater> updater = std::make_shared<SubstituteUpdater>();
    UpdateController controller{"owner/repo", "1.2.10",  "Server-Setup",
                                "{APP}",      "Hub.exe", updater};
    UpdateInfo info{"v1.3.0", "https://x.invalid/S.exe",    "Server-Setup.exe", 4242,
                    "notes",  "https://x.invalid/S.exe.sig"};
};

TEST_F(Controller, DownloadAndApplyGivesItsResultWords) {
    struct Case {
        bool download_ok;
        bool apply_ok;
        const char* word;
        std::size_t calls;
    };
    // A failed download ends the run after one call, so the installer isn't started. A declined
    // installer still counts two calls, as it was asked.
    const Case cases[] = {{true, true, "applied", 2},
                          {false, true, "download-failed", 1},
                          {true, false, "apply-declined", 2}};
    for (const auto& c : cases) {
        // All cases share one updater, so lines left from the last case would spoil the count.
        updater->calls.clear();
        updater->download_ok = c.download_ok;
        updater->apply_ok = c.apply_ok;
        EXPECT_EQ(controller.download_and_apply(info), c.word);
        // Stops the test on a wrong count, because the next lines index into the list.
        ASSERT_EQ(updater->calls.size(), c.calls) << c.word;
        EXPECT_EQ(updater->calls[0], "download https://x.invalid/S.exe -> "
                                     "/tmp/downloads/Server-Setup.exe 4242 "
                                     "https://x.invalid/S.exe.sig");
        if (c.calls == 2) {
            EXPECT_EQ(updater->calls[1], "apply /tmp/downloads/Server-Setup.exe");
        }
    }
}

TEST_F(Controller, DownloadAndApplyPassesProgressAndCancelThrough) {
    // A start value outside 0 to 100 tells a callback that was never called from one that reported
    // something.
    int seen = -1;
    controller.download_and_apply(
        info, [&seen](int percent) { seen = percent; }, [] { return false; });
    EXPECT_EQ(seen, 50);
    EXPECT_TRUE(updater->cancel_given);
}

TEST_F(Controller, ActionsCallTheUpdaterWithTheFixedConfiguration) {
    updater->check_result = CheckResult::update(info);
    const CheckResult result = controller.check();
    EXPECT_EQ(result.kind, CheckResult::Kind::update);
    EXPECT_EQ(result.info, info);

    updater->handed_over = true;
    EXPECT_TRUE(controller.converge());
    controller.cleanup();
    // The full list is compared, so an extra or swapped call fails too. The same version serves
    // the check and the convergence. Clean-up ran although the hand-over had said true: the
    // controller doesn't link the two, and choosing between them is left to its caller.
    EXPECT_EQ(updater->calls, (std::vector<std::string>{"check owner/repo 1.2.10 Server-Setup",
                                                        "converge {APP} Hub.exe 1.2.10",
                                                        "cleanup {APP} Hub.exe 0"}));
}

} // namespace
