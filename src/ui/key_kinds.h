#pragma once
// Kinds of keys that both the hotkey names and the hotkey filter tell apart (defined with
// the names, in key_names.cpp).

namespace dj {

// A letter has a lower and an upper case, Shift choosing between them.
bool is_letter_key(int key);
bool is_modifier_key(int key);
// The keys a focused button, check box or list item answers to.
bool is_activation_key(int key);

}  // namespace dj
