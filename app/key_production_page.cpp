#include "app/key_production_page.h"

#include "app/page_commands.h"
#include "app/wizard_slots.h"
#include "key/cipher_key.h"
#include "key/key_generation.h"
#include "key/key_text.h"

#include <string>

namespace corvane {

namespace {

constexpr const char* NoRandomSource =
    "No key was made: the system's random source cannot be read.";

// The key box cannot take the focus, so a screen reader is told the key. A comma follows
// each character: run together, the voice Orca speaks with by default (eSpeak NG) reads
// letters that meet as a word ("8BADF00D" as "eight badf zero zero D"), and with spaces
// alone it reads "A" as the article; after a comma each character is read by its name,
// with a pause to write it down.
std::string SpokenKey(const char* text) {
    std::string spoken = "Key ";
    for (const char* character = text; *character != '\0'; ++character) {
        if (character != text) {
            spoken += ", ";
        }
        spoken += *character;
    }
    return spoken;
}

void Produce(PageHandle page) {
    ShowCursor(Cursor::Wait);
    if (!ProduceKey(KeySlot)) {
        // No key rather than a weak one; the page stays as it was.
        ShowCursor(Cursor::Arrow);
        ShowMessageBox(page, NoRandomSource, "Error!", MessageOk);
        return;
    }
    char text[9];
    FormatKeyText(KeySlot, text);
    // The key lives on only as the text the user notes down.
    KeySlot = 0;
    SetControlText(page, KeyPageText, text);
    ShowCursor(Cursor::Arrow);
    EnableControl(page, KeyPageFirstScreen, true);
    Announce(page, SpokenKey(text).c_str());
}

} // namespace

void KeyProductionHandler(PageHandle page, PageEvent event, int id) {
    if (event == PageEvent::Open) {
        TrimWindowMenu(page);
        return;
    }
    switch (id) {
    case KeyPageProduce:
        Produce(page);
        break;
    case KeyPageFirstScreen:
        LeavePage(page, MainMenuState);
        break;
    default:
        HandlePageCommand(page, id, KeyPageAbout);
        break;
    }
}

} // namespace corvane
