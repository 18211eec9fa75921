#pragma once

#include <QString>
#include <nlohmann/json_fwd.hpp>

// Parses JSON text; raises FormatException when the text is not JSON, holds a number beyond the
// range of a double or nests arrays and objects deeper than 256 levels. The message names only
// the position, never the text, because bodies may hold tokens.
nlohmann::json parseJsonText(const QString& text);
