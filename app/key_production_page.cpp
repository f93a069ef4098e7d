#include "app/key_production_page.h"

#include "app/page_commands.h"
#include "app/wizard_slots.h"
#include "key/cipher_key.h"
#include "key/key_generation.h"
#include "key/key_text.h"

namespace corvane {

namespace {

void Produce(PageHandle page) {
    ShowCursor(Cursor::Wait);
    KeySlot = ProduceKey();
    char text[9];
    FormatKeyText(KeySlot, text);
    // The key lives on only as the text the user notes down.
    KeySlot = 0;
    SetControlText(page, KeyPageText, text);
    ShowCursor(Cursor::Arrow);
    EnableControl(page, KeyPageFirstScreen, true);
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
    case CommandCancel:
        LeavePage(page, NoPageState);
        break;
    case KeyPageAbout:
        ShowAboutBox(page);
        break;
    default:
        break;
    }
}

} // namespace corvane
