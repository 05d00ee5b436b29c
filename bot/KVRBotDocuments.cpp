/*
 * Sets up the Qt parts needed to share documents. It creates an offscreen GUI application, handed
 * back as an opaque pointer, and a factory that builds document converters. Each converter writes
 * its progress steps and refusals as bot lines.
 */
#include "KVRBotDocuments.h"

#include <QGuiApplication>

#include "app/KVRProgressSteps.h"
#include "board/KVRDocumentConverter.h"

std::shared_ptr<void> kvrBotStartDocumentSupport(int& argc, char** argv) {
    // A bot has no display; the offscreen platform draws text and pages all the same.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // argc is passed by reference because QGuiApplication keeps it, so the caller's argc and argv
    // must outlive the returned object.
    return std::make_shared<QGuiApplication>(argc, argv);
}

KVRBot::ConverterFactory kvrBotConverterFactory() {
    return [](std::shared_ptr<KVRRunLoop> loop, std::function<void(const std::string&)> line) {
        auto converter = std::make_shared<KVRDocumentConverter>(std::move(loop));
        auto steps = std::make_shared<KVRProgressSteps>();
        converter->setProgress([steps, line](int page, int pages) {
            // A progress call for page 1 or below marks a new conversion, so the step tracker
            // starts over.
            if (page <= 1) steps->reset();
            // A line is written only when step gives a percentage; other progress calls stay
            // silent.
            if (auto percent = steps->step(static_cast<uint64_t>(page), static_cast<uint64_t>(pages)))
                line("kelvara-bot: conversion " + std::to_string(*percent) + "% (page " + std::to_string(page) +
                     " of " + std::to_string(pages) + ")");
        });
        converter->setRefused(
            [line](const std::string& message) { line("kelvara-bot: conversion refused: " + message); });
        // Handed out as the converting interface type.
        return std::shared_ptr<KVRDocumentConverting>(converter);
    };
}
