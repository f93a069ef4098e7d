// The main of every GoogleTest suite. With CI=true a skipped test fails instead, naming
// what it was missing, so that a machine that cannot run a test never passes it unseen;
// elsewhere a skip stays a skip and GoogleTest prints its reason.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool OnCi() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::strcmp(ci, "true") == 0;
}

class SkipFailsOnCi : public ::testing::EmptyTestEventListener {
public:
    // Only records: a listener that sees each result must not add one there.
    void OnTestPartResult(const ::testing::TestPartResult& result) override {
        if (result.skipped()) {
            reasons_ += reasons_.empty() ? "" : "; ";
            reasons_ += result.message();
        }
    }

    void OnTestStart(const ::testing::TestInfo&) override { reasons_.clear(); }

    // Runs before the result printer's end of the test, which then reports the failure.
    void OnTestEnd(const ::testing::TestInfo& test) override {
        if (test.result() != nullptr && test.result()->Skipped()) {
            ADD_FAILURE() << "CI=true: a skipped test fails. It was missing: "
                          << (reasons_.empty() ? "(no reason given)" : reasons_);
        }
    }

private:
    std::string reasons_;
};

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (OnCi()) {
        // Appended last, it hears of a test's end before the printer does.
        ::testing::UnitTest::GetInstance()->listeners().Append(new SkipFailsOnCi);
    }
    return RUN_ALL_TESTS();
}
