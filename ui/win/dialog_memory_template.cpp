/*
 * Serialises dialog layouts into the byte form of an extended dialog template, which Windows reads
 * to create the window and its controls. Each of the three public functions fills a local writer:
 * the header first, then one item per control, and finally hands the byte buffer to its caller.
 * The console and About layouts come from tables and constants declared elsewhere, while the
 * traffic layout is worked out here from its window size. Items are created in the order written,
 * which also sets the tab order.
 */
#include "ui/win/dialog_memory_template.h"

#include <windows.h>

#include <commctrl.h>

#include <cstring>
#include <string>

#include "platform/win_text.h"
#include "ui/dialog_template.h"

namespace {

// Predefined window classes, by atom.
constexpr WORD kButtonClass = 0x0080;
constexpr WORD kEditClass = 0x0081;
constexpr WORD kStaticClass = 0x0082;
constexpr WORD kComboBoxClass = 0x0085;
constexpr DWORD kNoId = 0xFFFFFFFF;  // IDC_STATIC
constexpr WORD kAppIcon = 128;

// Append-only buffer. Header must come before the first item, because it records where the item
// count lies; without it the count would be patched over the first word.
class TemplateWriter {
 public:
  void Word(WORD w) { Raw(&w, sizeof w); }
  void Dword(DWORD d) { Raw(&d, sizeof d); }
  void Short(short s) { Raw(&s, sizeof s); }
  // An empty string still writes its terminating zero word, which the format reads as no text.
  void Text(const std::string& utf8) {
    const std::wstring wide = Utf8ToWide(utf8);
    for (wchar_t c : wide) Word(static_cast<WORD>(c));
    Word(0);
  }
  // Item records must start on a DWORD boundary, yet texts end on any WORD: a buffer of 50 bytes
  // grows to 52, one of 52 stays.
  void AlignDword() {
    while (bytes_.size() % 4 != 0) bytes_.push_back(0);
  }
  // WORD count of items, patched once they are written.
  std::size_t Here() const { return bytes_.size(); }
  // Takes an offset, not a pointer, since appending may move the buffer.
  void Patch(std::size_t at, WORD value) { std::memcpy(bytes_.data() + at, &value, sizeof value); }
  std::vector<std::uint8_t> Take() { return std::move(bytes_); }

  void Header(DWORD style, DWORD exStyle, int width, int height, const char* caption) {
    Word(1);       // dlgVer
    Word(0xFFFF);  // signature: an extended template
    Dword(0);      // helpID
    Dword(exStyle);
    Dword(style);
    countAt_ = Here();
    Word(0);  // cDlgItems, patched
    Short(0);
    Short(0);
    Short(static_cast<short>(width));
    Short(static_cast<short>(height));
    Word(0);  // no menu
    Word(0);  // the dialog class
    Text(caption);
    // The font fields belong in the template only when the style has DS_SETFONT. DS_SHELLFONT
    // includes it, so each style passed to Header must keep it.
    Word(static_cast<WORD>(dialog_template::FONT_POINTS));
    Word(FW_NORMAL);
    bytes_.push_back(0);  // italic
    bytes_.push_back(DEFAULT_CHARSET);
    Text(dialog_template::FONT_FAMILY);
  }

  void Item(DWORD style, int x, int y, int width, int height, DWORD id, WORD windowClass, const std::string& text,
            WORD ordinalText = 0) {
    ItemStart(style, x, y, width, height, id);
    // 0xFFFF says that an atom follows in place of a class name.
    Word(0xFFFF);
    Word(windowClass);
    ItemEnd(text, ordinalText);
  }

  // A control of a class known by name ("SysListView32").
  void NamedItem(DWORD style, int x, int y, int width, int height, DWORD id, const char* windowClass) {
    // The class must be registered before the dialog is created, or creation fails; the
    // application does this at start with InitCommonControlsEx.
    ItemStart(style, x, y, width, height, id);
    Text(windowClass);
    ItemEnd("", 0);
  }

 private:
  void ItemStart(DWORD style, int x, int y, int width, int height, DWORD id) {
    AlignDword();
    Dword(0);  // helpID
    Dword(0);  // exStyle
    Dword(WS_CHILD | WS_VISIBLE | style);
    Short(static_cast<short>(x));
    Short(static_cast<short>(y));
    Short(static_cast<short>(width));
    Short(static_cast<short>(height));
    Dword(id);
  }

  void ItemEnd(const std::string& text, WORD ordinalText) {
    // A nonzero ordinal names a resource and replaces the text, as for the About icon; zero
    // selects the text.
    if (ordinalText != 0) {
      Word(0xFFFF);
      Word(ordinalText);
    } else {
      Text(text);
    }
    Word(0);  // no creation data
    ++items_;
    // The count is rewritten after each item, so it matches the items written so far.
    Patch(countAt_, items_);
  }

  void Raw(const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    bytes_.insert(bytes_.end(), b, b + n);
  }

  std::vector<std::uint8_t> bytes_;
  std::size_t countAt_ = 0;
  WORD items_ = 0;
};

}  // namespace

std::vector<std::uint8_t> ConsoleDialogTemplate() {
  using namespace dialog_template;
  TemplateWriter t;
  t.Header(DS_SHELLFONT | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME, WS_EX_APPWINDOW,
           WINDOW_WIDTH, WINDOW_HEIGHT, WINDOW_CAPTION);
  // Group boxes first: they lie beneath the controls they frame.
  for (std::size_t i = 0; i < kGroupBoxCount; ++i) {
    const GroupBox& g = kGroupBoxes[i];
    t.Item(BS_GROUPBOX, g.x, g.y, g.width, g.height, kNoId, kButtonClass, g.title);
  }
  for (std::size_t i = 0; i < kLabelCount; ++i) {
    const Label& l = kLabels[i];
    // Estimates four dialog units per byte plus four spare: a ten-byte label gets 44.
    const int width = static_cast<int>(std::string(l.text).size()) * 4 + 4;
    t.Item(SS_LEFT, l.x, l.y, width, LABEL_HEIGHT, kNoId, kStaticClass, l.text);
  }
  for (std::size_t i = 0; i < kControlCount; ++i) {
    const Control& c = kControls[i];
    const DWORD id = static_cast<DWORD>(c.id);
    switch (c.kind) {
      case Kind::Edit:
        t.Item(ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, c.x, c.y, c.width, c.height, id, kEditClass, "");
        break;
      case Kind::DropList:
        // Editable, unsorted, with a vertical scroll bar; the height
        // includes the opened list.
        t.Item(CBS_DROPDOWN | WS_VSCROLL | WS_TABSTOP, c.x, c.y, c.width, c.height, id, kComboBoxClass, "");
        break;
      case Kind::Button:
        t.Item(BS_PUSHBUTTON | WS_TABSTOP, c.x, c.y, c.width, c.height, id, kButtonClass, c.text);
        break;
    }
  }
  return t.Take();
}

std::vector<std::uint8_t> AboutDialogTemplate() {
  using namespace about_template;
  TemplateWriter t;
  t.Header(DS_SHELLFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, WIDTH, HEIGHT, CAPTION);
  t.Item(SS_ICON, ICON.x, ICON.y, ICON.width, ICON.height, kNoId, kStaticClass, "", kAppIcon);
  t.Item(SS_LEFT | SS_NOPREFIX, TEXT_RECT.x, TEXT_RECT.y, TEXT_RECT.width, TEXT_RECT.height, kNoId, kStaticClass,
         TEXT);
  t.Item(BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, OK_BUTTON.x, OK_BUTTON.y, OK_BUTTON.width, OK_BUTTON.height, IDOK,
         kButtonClass, "OK");
  return t.Take();
}

std::vector<std::uint8_t> TrafficDialogTemplate() {
  using namespace traffic_template;
  TemplateWriter t;
  // Without WS_VISIBLE a modeless dialog stays hidden until its creator shows it.
  t.Header(DS_SHELLFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME, 0, WIDTH, HEIGHT, CAPTION);
  // With LVS_OWNERDATA the list stores no row texts and asks its parent for them. It ends at y = 4
  // + 194 = 198, four units above the buttons at 202.
  t.NamedItem(LVS_REPORT | LVS_SHOWSELALWAYS | LVS_OWNERDATA | WS_BORDER | WS_TABSTOP, 4, 4, WIDTH - 8, HEIGHT - 26,
              LIST_ID, "SysListView32");
  t.Item(BS_PUSHBUTTON | WS_TABSTOP, 4, HEIGHT - 18, 50, 14, COPY_ID, kButtonClass, "&Copy");
  t.Item(BS_PUSHBUTTON | WS_TABSTOP, 58, HEIGHT - 18, 60, 14, SAVE_ID, kButtonClass, "&Save CSV...");
  // The mnemonic is L because Copy already uses C.
  t.Item(BS_PUSHBUTTON | WS_TABSTOP, 122, HEIGHT - 18, 50, 14, CLEAR_ID, kButtonClass, "C&lear");
  // Starts empty and has an id so that its text can be set later. It spans 180 to 636, leaving a
  // margin of four units at the right.
  t.Item(SS_RIGHT, 180, HEIGHT - 16, WIDTH - 184, 10, DROPPED_ID, kStaticClass, "");
  return t.Take();
}
