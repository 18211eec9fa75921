#pragma once

#include <QString>
#include <nlohmann/json_fwd.hpp>

// Parses JSON text; raises FormatException when the text is not JSON, holds a number beyond the
// range of a double or nests deeper than 512 levels. The message never quotes the text, because
// bodies may hold tokens.
nlohmann::json parseJsonText(const QString& text);
