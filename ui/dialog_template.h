// Dialog templates as data: what a page looks like before any toolkit draws it.
// Positions and sizes are in dialog units (a quarter of the dialog font's average
// character width across, an eighth of its height down).
#pragma once

#include <cstddef>
#include <functional>
#include <span>

namespace corvane {

// The id of controls that no code addresses (static texts, group boxes, pictures).
constexpr int NoControlId = -1;

enum class ControlKind {
    PushButton,
    AutoRadioButton, // checks itself when clicked and clears the others of its group
    GroupBox,
    StaticText,
    Edit, // one line
    Picture,
};

namespace ControlFlag {
constexpr unsigned GroupStart = 1u << 0;
constexpr unsigned TabStop = 1u << 1;
constexpr unsigned DefaultButton = 1u << 2;
constexpr unsigned Border = 1u << 3;
constexpr unsigned ScrollSideways = 1u << 4; // the edit scrolls as text is typed past its width
constexpr unsigned Disabled = 1u << 5;
} // namespace ControlFlag

namespace WindowStyle {
constexpr unsigned CaptionBar = 1u << 0;
constexpr unsigned WindowMenu = 1u << 1;
constexpr unsigned MinimizeBox = 1u << 2;
constexpr unsigned ModalFrame = 1u << 3; // no sizing border
constexpr unsigned CentredOnScreen = 1u << 4;
} // namespace WindowStyle

struct ControlTemplate {
    int id;
    ControlKind kind;
    const char* text;
    int x, y, width, height;
    unsigned flags;
    int bitmap = 0; // the bitmap resource of a Picture
    // What a screen reader says for a control whose shown text does not say it.
    const char* accessibleName = nullptr;
};

struct DialogTemplate {
    int id;
    const char* caption;
    int width, height;
    const char* fontName;
    int fontPoints;
    unsigned style;
    std::span<const ControlTemplate> controls; // in template (and tab) order
};

// A picture stored as the bytes of a BMP file.
struct BitmapResource {
    int id;
    int width, height;
    std::span<const unsigned char> bmp;
    // The same picture drawn larger, for screens with more pixels than the template's
    // units; empty where there is none.
    std::span<const unsigned char> detailBmp = {};
};

// What the program hands the dialog services to load pages from: its templates and
// bitmaps.
struct ModuleInstance {
    std::span<const DialogTemplate> dialogs;
    std::span<const BitmapResource> bitmaps;
};

const DialogTemplate* FindDialogTemplate(const ModuleInstance& module, int templateId);
const BitmapResource* FindBitmap(const ModuleInstance& module, int bitmapId);

// Push buttons and radio buttons: what a press or a click reaches.
bool IsButton(ControlKind kind);

// Buttons and edits: the controls that can hold the keyboard focus.
bool TakesFocus(ControlKind kind);

// Whether the control at an index of the template is enabled now.
using ControlEnabled = std::function<bool(int index)>;

// The first control from `from` on, wrapping at the template's end, that is a tab stop,
// can hold the focus and is enabled; -1 when there is none.
int FirstTabStop(const DialogTemplate& dialog, int from, const ControlEnabled& enabled);

// Index of the first control with `id` in the template, or -1.
int ControlIndex(const DialogTemplate& dialog, int id);

// The control after `index` in its control group, searching forward and wrapping from
// the group's last control to its first. A group runs from a control marked GroupStart
// to the control before the next one so marked (or the template's end).
int NextInGroup(const DialogTemplate& dialog, int index);

} // namespace corvane
