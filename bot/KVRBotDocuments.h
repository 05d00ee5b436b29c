#pragma once
// What --share-doc needs of Qt, kept out of the rest of the bot: an offscreen application for the PDF
// reader and the fonts, and the client's document converter reporting to the bot's output.
#include <memory>

#include "KVRBot.h"

// Made once, before any conversion, and kept for the bot's life; null when Qt is not built in.
std::shared_ptr<void> kvrBotStartDocumentSupport(int& argc, char** argv);
// Each tenth of a conversion is one line; refusals (too many pages, unreadable file) too.
KVRBot::ConverterFactory kvrBotConverterFactory();
