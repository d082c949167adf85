#pragma once

#include <QString>
#include <QStringView>

// The one normalisation of knowledge and vocabulary keys: person names and aliases, todo
// tasks, card titles, hotword terms and the wrong forms of corrections are recognised
// again by it, in one extraction, against the library and against earlier decisions.
namespace tov::SedimentKey {

// Lower-cases the text (full Unicode mapping, no locale) and removes every white-space,
// punctuation and symbol character. Letters of every script and digits stay as they are:
// no normalisation form, no width or script folding. May be empty.
[[nodiscard]] QString make(QStringView text);

// The form in which two keys are compared: canonically equivalent keys are one key.
// Keys are stored as make() gives them; only sets and equality tests use this form.
[[nodiscard]] QString comparable(QStringView key);

} // namespace tov::SedimentKey
