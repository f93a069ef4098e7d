#include "tests/app/wizard_test_support.h"

#include "app/file_choice_pages.h"
#include "app/main_menu_page.h"
#include "app/page_loop.h"
#include "app/page_templates.h"
#include "app/run_pages.h"
#include "app/wizard_slots.h"
#include "key/cipher_key.h"
#include "transform/run_slots.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace corvane::test {

ScratchFolder::ScratchFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "corvane-pages-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    // The kernel reports the current directory resolved, so the folder goes by that.
    path_ = std::filesystem::canonical(pattern).string();
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

std::optional<std::string> ReadBytes(const std::string& path) {
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path))) {
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Pattern(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    std::uint32_t state = seed * 2654435761u + 1;
    for (auto& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

std::string Transformed(const std::string& plain, std::uint32_t key) {
    std::string out = plain;
    out.resize((plain.size() + 7) / 8 * 8, '\0');
    for (std::size_t j = 0; j < out.size(); ++j) {
        const auto keyByte = static_cast<unsigned char>(key >> (24 - 8 * (j % 4)));
        out[j] = static_cast<char>(static_cast<unsigned char>(out[j]) ^ keyByte);
    }
    return out;
}

std::string LogLine(const std::string& fullPath, const std::string& status) {
    std::string line = fullPath;
    if (line.size() < 160) {
        line.append(160 - line.size(), ' ');
    }
    return line + status + "\r\n";
}

std::vector<std::string> Listing(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

WizardTest::WizardTest() : savedDirectory_(std::filesystem::current_path()) {
    WizardState = MainMenuState;
    std::memset(StartDirectory, 0, sizeof StartDirectory);
    std::memset(SelectionDirectory, 0, sizeof SelectionDirectory);
    CheckedChoice = ProduceKeyChoice;
    std::memset(FileSelection, 0, sizeof FileSelection);
    NameOffset = 0;
    KeySlot = 0;
    RunLog = InvalidFileHandle;
    std::filesystem::current_path(start.Path());
}

WizardTest::~WizardTest() {
    std::error_code ignored;
    std::filesystem::current_path(savedDirectory_, ignored);
}

int WizardTest::RunWizard() {
    return PageLoop(ProgramModule());
}

std::string WizardTest::Notes() const {
    std::string text;
    for (const auto& note : backend.Notes()) {
        text += std::to_string(note.templateId) + "/" + std::to_string(note.controlId) + ": " +
                note.what + "\n";
    }
    return text;
}

void WizardTest::ExpectCleanScript() const {
    EXPECT_TRUE(backend.Notes().empty()) << Notes();
    EXPECT_EQ(backend.StepsLeft(), 0u);
    EXPECT_EQ(backend.AnswersLeft(), 0u);
    EXPECT_EQ(backend.OpenFileResultsLeft(), 0u);
}

Steps ToKeyPage() {
    return {Press(ProduceKeyChoice), Press(MainMenuNextStep)};
}

Steps ToEncryptChoice() {
    return {Press(EncryptFilesChoice), Press(MainMenuNextStep)};
}

Steps ToDecryptChoice() {
    return {Press(DecryptFilesChoice), Press(MainMenuNextStep)};
}

Steps ToEncryptRun() {
    return Join(
        {ToEncryptChoice(), {Press(EncryptChoicePage.choose), Press(EncryptChoicePage.nextStep)}});
}

Steps ToDecryptRun() {
    return Join(
        {ToDecryptChoice(), {Press(DecryptChoicePage.choose), Press(DecryptChoicePage.nextStep)}});
}

Steps Join(std::vector<Steps> parts) {
    Steps all;
    for (auto& part : parts) {
        for (auto& step : part) {
            all.push_back(std::move(step));
        }
    }
    return all;
}

} // namespace corvane::test
