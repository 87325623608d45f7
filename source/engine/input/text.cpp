#include "engine/input/text.hpp"

namespace engine {

namespace {

bool textInputActive = false;
// Byte offset into textBuffer, from 0 to its size.
int textCursor = 0;
// Bytes selected to the right of the cursor, never negative. The cursor is the fixed left end;
// shift with an arrow key moves the right end.
int textSelectionLength = 0;
int textCompositionStart = 0;
int textCompositionLength = 0;
std::string textComposition;
std::string textBuffer;
bool textSubmitOnEnter = true;

// UTF-8 continuation bytes have the top bits 10. In "é" (C3 A9), A9 masks to 80 and is one, while
// C3 masks to C0 and starts the character.
bool isContinuationByte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The start of the code point before `position`.
int previousCodePoint(int position) {
    // Steps back before testing, so `position` must be above 0. In "aé" (61 C3 A9), 3 passes the
    // continuation byte at 2 and gives 1.
    do {
        --position;
    } while (position > 0 && isContinuationByte(textBuffer[static_cast<std::size_t>(position)]));
    return position;
}

// The start of the code point after the one at `position`.
int nextCodePoint(int position) {
    const int end = static_cast<int>(textBuffer.size());
    // `position` must be below the end, or the result would lie past it. In "aé", 1 passes the
    // byte at 2 and gives 3.
    do {
        ++position;
    } while (position < end && isContinuationByte(textBuffer[static_cast<std::size_t>(position)]));
    return position;
}

int bufferEnd() { return static_cast<int>(textBuffer.size()); }

void eraseBytes(int from, int to) {
    textBuffer.erase(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
}

void replaceSelection(const char* text) {
    const std::string inserted(text);
    textBuffer.replace(static_cast<std::size_t>(textCursor), static_cast<std::size_t>(textSelectionLength),
                       inserted);
    textCursor += static_cast<int>(inserted.size());
    textSelectionLength = 0;
}

void deleteSelection() {
    // The cursor is already the left end of the selection, so it stays where it is.
    eraseBytes(textCursor, textCursor + textSelectionLength);
    textSelectionLength = 0;
}

// textBuffer is kept, so the caller can read the entered text through buffer() once isActive() is
// false; the next start() clears it.
void submit() {
    textInputActive = false;
    platform::sdl().SDL_StopTextInput();
    textCursor = 0;
    textSelectionLength = 0;
    textCompositionStart = 0;
    textCompositionLength = 0;
    textComposition.clear();
}

void handleKey(SDL_Keycode key, Uint16 modifiers) {
    // While a composition is open, the keys belong to the input method; handling them here too
    // would also change text already entered.
    if (!textComposition.empty()) return;
    const bool shift = modifiers == KMOD_LSHIFT || modifiers == KMOD_RSHIFT;
    const bool ctrl = modifiers == KMOD_LCTRL || modifiers == KMOD_RCTRL;
    const bool hasText = !textBuffer.empty();
    const platform::SdlApi& sdl = platform::sdl();

    if (key == SDLK_RETURN) {
        if (textSubmitOnEnter) submit();
    } else if (key == SDLK_BACKSPACE && hasText) {
        if (textSelectionLength != 0) {
            deleteSelection();
        } else if (textCursor != 0) {
            const int start = previousCodePoint(textCursor);
            eraseBytes(start, textCursor);
            textCursor = start;
        }
    } else if (key == SDLK_DELETE && hasText) {
        if (textSelectionLength != 0) {
            deleteSelection();
        } else if (textCursor != bufferEnd()) {
            eraseBytes(textCursor, nextCodePoint(textCursor));
        }
    } else if (key == SDLK_LEFT && hasText) {
        if (shift) {
            if (textSelectionLength != 0) {
                // Pulls in the right end by one code point. The smallest result is 0, so the
                // selection never reaches to the left of the cursor.
                textSelectionLength = previousCodePoint(textCursor + textSelectionLength) - textCursor;
            }
        } else if (textCursor != 0) {
            textCursor = previousCodePoint(textCursor);
            textSelectionLength = 0;
        }
    } else if (key == SDLK_RIGHT && hasText) {
        if (shift) {
            const int end = textCursor + textSelectionLength;
            if (end != bufferEnd()) textSelectionLength = nextCodePoint(end) - textCursor;
        } else if (textCursor != bufferEnd()) {
            textCursor = nextCodePoint(textCursor);
            textSelectionLength = 0;
        }
    } else if (key == SDLK_c && ctrl) {
        sdl.SDL_SetClipboardText(textBuffer.c_str());
    } else if (key == SDLK_v && ctrl) {
        if (sdl.SDL_HasClipboardText() != SDL_FALSE) {
            char* clipboard = sdl.SDL_GetClipboardText();
            if (clipboard != nullptr) {
                replaceSelection(clipboard);
                // SDL hands over ownership of the clipboard text, so it is freed here, after
                // replaceSelection() has copied it.
                sdl.SDL_free(clipboard);
            }
        }
    }
}

}  // namespace

void TextInput::handleEvent(const SDL_Event& event) {
    if (!textInputActive) return;
    switch (event.type) {
        case SDL_KEYDOWN: handleKey(event.key.keysym.sym, event.key.keysym.mod); break;
        case SDL_TEXTEDITING:
            textComposition = event.edit.text;
            textCompositionStart = event.edit.start;
            textCompositionLength = event.edit.length;
            break;
        case SDL_TEXTINPUT: replaceSelection(event.text.text); break;
        default: break;
    }
}

void TextInput::start() {
    textBuffer.clear();
    textComposition.clear();
    textCursor = 0;
    textSelectionLength = 0;
    textCompositionStart = 0;
    textCompositionLength = 0;
    textInputActive = true;
    // SDL sends text input events while text input is started, so setting the flag alone would not
    // be enough.
    platform::sdl().SDL_StartTextInput();
}

bool TextInput::isActive() { return textInputActive; }
const std::string& TextInput::buffer() { return textBuffer; }
int TextInput::cursor() { return textCursor; }
int TextInput::selectionLength() { return textSelectionLength; }
const std::string& TextInput::composition() { return textComposition; }

}  // namespace engine
