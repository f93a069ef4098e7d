#include "app/page_templates.h"

#include "app/about_bitmap.h"
#include "app/file_choice_pages.h"
#include "app/key_production_page.h"
#include "app/main_menu_page.h"
#include "app/run_pages.h"

#include <array>

namespace corvane {

namespace {

// The tables below are made of flags and styles alone.
using namespace ControlFlag;
using namespace WindowStyle;

constexpr const char* FontName = "MS Sans Serif";
constexpr int FontPoints = 8;
constexpr unsigned PageStyle = CaptionBar | WindowMenu | MinimizeBox | ModalFrame | CentredOnScreen;

using enum ControlKind;

// The three radio ids must stay in a row, 1003 to 1005, because the handler passes the first and
// last as a range. A GroupStart on one of them would split the group that its Next Step walks.
constexpr ControlTemplate MainMenuControls[] = {
    {MainMenuNextStep, PushButton, "Next Step", 6, 78, 50, 14, GroupStart | TabStop},
    {CommandCancel, PushButton, "Cancel", 143, 78, 50, 14, TabStop},
    {MainMenuAbout, PushButton, "About", 143, 7, 50, 14, GroupStart | TabStop},
    {ProduceKeyChoice, AutoRadioButton, "Produce key", 76, 36, 58, 10, 0},
    {EncryptFilesChoice, AutoRadioButton, "Encrypt files", 76, 47, 55, 10, 0},
    {DecryptFilesChoice, AutoRadioButton, "Decrypt files", 76, 58, 51, 10, 0},
    {NoControlId, GroupBox, "What do you want to do?", 54, 25, 91, 47, 0},
};

// First Screen starts disabled; the handler enables it once a key has been made and its text
// shown.
constexpr ControlTemplate KeyProductionControls[] = {
    {KeyPageFirstScreen, PushButton, "First Screen", 6, 78, 50, 14,
     DefaultButton | GroupStart | TabStop | Disabled},
    {CommandCancel, PushButton, "Cancel", 143, 78, 50, 14, TabStop},
    {KeyPageAbout, PushButton, "About", 143, 7, 50, 14, GroupStart | TabStop},
    {KeyPageProduce, PushButton, "Produce", 74, 30, 50, 14, TabStop},
    // Shows the key's text only: disabled, it can be neither edited nor selected.
    {KeyPageText, Edit, "", 78, 55, 42, 12, Border | ScrollSideways | TabStop | Disabled, 0, "Key"},
};

constexpr std::array<ControlTemplate, 4> FileChoiceControls(const FileChoiceTraits& ids) {
    // The outer braces are the std::array's, the inner ones its element list. Next Step opens only
    // when a choice is accepted, and Choose is disabled at that moment.
    return {{
        {ids.choose, PushButton, "Choose", 69, 42, 50, 14, TabStop},
        {ids.nextStep, PushButton, "Next Step", 6, 78, 50, 14,
         DefaultButton | GroupStart | TabStop | Disabled},
        {CommandCancel, PushButton, "Cancel", 143, 78, 50, 14, TabStop},
        {ids.about, PushButton, "About", 143, 7, 50, 14, GroupStart | TabStop},
    }};
}

// Named constants, not calls inside Dialogs, because a template only refers to its rows and they
// must outlive it.
constexpr auto EncryptChoiceControls = FileChoiceControls(EncryptChoiceTraits);
constexpr auto DecryptChoiceControls = FileChoiceControls(DecryptChoiceTraits);

// A refused key or log leaves these states alone for another try; only after a run are First
// Screen enabled and the run button disabled.
constexpr std::array<ControlTemplate, 6> RunControls(const RunPageTraits& ids) {
    return {{
        {ids.keyEdit, Edit, "", 78, 40, 42, 12, Border | ScrollSideways | TabStop},
        // Every button is a tab stop, so the keyboard alone can run. Enter presses the
        // first enabled default button: the run button before a run, First Screen after.
        {ids.runButton, PushButton, ids.runText, 74, 62, 50, 14, DefaultButton | TabStop},
        {ids.firstScreen, PushButton, "First Screen", 6, 78, 50, 14,
         DefaultButton | TabStop | Disabled},
        {CommandCancel, PushButton, "Cancel", 143, 78, 50, 14, TabStop},
        {ids.about, PushButton, "About", 143, 7, 50, 14, TabStop},
        {NoControlId, StaticText, "Enter the key               ", 80, 23, 42, 8, 0},
    }};
}

constexpr auto EncryptRunControls = RunControls(EncryptRunTraits);
constexpr auto DecryptRunControls = RunControls(DecryptRunTraits);

// The picture's slot: its 99 x 64 pixels in dialog units of the dialog font (6 x 13
// pixels a character at 8 points), 66 x 39. The picture fills it at any font.
constexpr ControlTemplate AboutControls[] = {
    {NoControlId, Picture, "", 7, 9, 66, 39, 0, AboutBitmapId, "A padlock"},
    {NoControlId, StaticText, "Corvane 1.1", 93, 12, 64, 8, 0},
    {NoControlId, StaticText, "Encrypts in place.", 95, 25, 84, 8, 0},
    {NoControlId, StaticText, "Keep your key safe.", 97, 38, 82, 8, 0},
    {NoControlId, StaticText, "No key copy is kept.", 92, 51, 87, 8, 0},
    {NoControlId, StaticText, "Made by the Corvane team.", 75, 64, 104, 8, 0},
    // What the key is worth, beside OK: the box keeps its size.
    {NoControlId, StaticText, "Hides files from a casual look only.", 7, 80, 118, 8, 0},
    {CommandOk, PushButton, "OK", 129, 76, 50, 14, DefaultButton | TabStop},
};

// Sizes are in dialog units, a quarter of a character wide and an eighth high: at 6 x 13 pixels,
// 200 x 100 gives 300 x 162.5 pixels.
constexpr DialogTemplate Dialogs[] = {
    {MainMenuPageId, "Corvane: step1", 200, 100, FontName, FontPoints, PageStyle, MainMenuControls},
    {KeyProductionPageId, "Corvane: step 2. Produce key", 200, 100, FontName, FontPoints, PageStyle,
     KeyProductionControls},
    {EncryptChoicePageId, EncryptChoiceTraits.caption, 200, 100, FontName, FontPoints, PageStyle,
     EncryptChoiceControls},
    {EncryptRunPageId, EncryptRunTraits.caption, 200, 100, FontName, FontPoints, PageStyle,
     EncryptRunControls},
    {DecryptChoicePageId, DecryptChoiceTraits.caption, 200, 100, FontName, FontPoints, PageStyle,
     DecryptChoiceControls},
    {DecryptRunPageId, DecryptRunTraits.caption, 200, 100, FontName, FontPoints, PageStyle,
     DecryptRunControls},
    // Placed at its owner's client area, so not centred; no minimise box.
    {AboutBoxId, "About", 186, 97, FontName, FontPoints, CaptionBar | WindowMenu | ModalFrame,
     AboutControls},
};

} // namespace

const ModuleInstance& ProgramModule() {
    // Static, since the module built from it is returned by reference, and the page loop keeps its
    // address for showing the About box later.
    static const BitmapResource bitmaps[] = {
        {AboutBitmapId, AboutBitmapWidth, AboutBitmapHeight, AboutBitmapBytes(),
         AboutBitmapDetailBytes()},
    };
    static const ModuleInstance module{Dialogs, bitmaps};
    return module;
}

} // namespace corvane
