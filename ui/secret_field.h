#pragma once
// Password fields that leave no copy of what was typed in the toolkit's memory. The toolkit keeps
// the text an edit removed in one undo buffer that every input shares, leaves removed text behind
// the end of a field's own buffer, and grows both buffers with realloc, which frees the old copy
// unwiped. So a secret field gets both buffers grown to its capacity before anything is typed,
// a maximum length that keeps its text within them, and, when the text is no longer needed, both
// buffers overwritten in place.

#include <FL/Fl_Input_.H>

namespace sorvimend {

// Limits the field to maxCharacters (UTF-8: at most four bytes each) and grows its text buffer
// and the shared undo buffer to hold them. Call it on a new field, before it shows a secret.
void reserveSecretField(Fl_Input_& field, int maxCharacters);

// Overwrites the field's whole text buffer and the shared undo buffer, then empties the field.
void wipeSecretField(Fl_Input_& field);

}  // namespace sorvimend
