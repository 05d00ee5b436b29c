/*
 * Parses a client command payload into sender, command code and data: the first record is split
 * into fields, the third field is split into command parts, and the first part is split into the
 * code and its data.
 */
#include "room/KVRClientCommand.h"

#include "app/KVRTextSplit.h"

KVRParseResult<KVRClientCommand> KVRClientCommand::parse(std::string_view payload) {
    using Result = KVRParseResult<KVRClientCommand>;
    // Only the text up to the first zero byte is the payload.
    if (auto z = payload.find('\0'); z != std::string_view::npos) payload = payload.substr(0, z);
    // Only the first record and its first command part are read, and the second field is skipped;
    // a payload like "U1\x01x\x017\x04abc" gives sender U1, code from "7", data "abc".
    auto records = kvr::split(payload, "\x02");
    if (records.empty()) return Result::refused("empty payload");
    auto fields = kvr::split(records[0], "\x01");
    if (fields.size() < 3) return Result::refused(std::to_string(fields.size()) + " fields, at least 3 needed");
    auto parts = kvr::split(fields[2], "\x05");
    if (parts.empty() || parts[0].empty()) return Result::refused("no command part");
    auto pieces = kvr::split(parts[0], "\x04");
    KVRClientCommand c;
    c.senderID = fields[0];
    c.command = static_cast<KVRClientCommandCode>(kvr::leadingInteger(pieces[0]));
    if (pieces.size() > 1) c.data = pieces[1];
    return c;
}
