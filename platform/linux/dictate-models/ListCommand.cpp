/*
 * Builds the list of speech models and prints it to stdout as a text table or as one line of JSON.
 * Rows come first from the table of known models, with the user's PocketSphinx folders right after
 * the packaged model, and then from the saved choice if no row matches it. Whether a model is here
 * is read from the disk on each call, and both printers take the same finished rows.
 */
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <system_error>
#include <vector>

#include "output/Json.h"
#include "platform/linux/dictate-models/Commands.h"
#include "platform/linux/dictate-models/KnownModels.h"
#include "platform/linux/dictate-models/Progress.h"
#include "platform/linux/speech/engines/pocketsphinx/ModelLocation.h"
#include "platform/linux/speech/models/ChosenModel.h"
#include "platform/linux/speech/models/HubCache.h"
#include "platform/linux/speech/models/Locale.h"
#include "platform/linux/speech/models/ModelFolders.h"
#include "platform/linux/speech/models/WhisperFiles.h"

namespace dictatemodels {

namespace fs = std::filesystem;
namespace models = platform::linuxworld::models;
namespace pocketsphinx = platform::linuxworld::pocketsphinx;

namespace {

struct Row {
    std::string id;
    std::string engine;
    std::vector<std::string> languages;
    // The size measured on disk for a hub model or a user's folder that is here; otherwise the
    // table's figure, or 0 for a model the table lacks.
    std::uint64_t bytes = 0;
    bool here = false;
    bool chosen = false;
    std::string path;    // where its files are, when here
    std::string commit;  // hub models here
};

// The bytes of the regular files under `folder`, links followed.
std::uint64_t bytesUnder(const fs::path& folder) {
    std::uint64_t total = 0;
    std::error_code error;
    // An error while walking ends the loop, and the total so far is returned; an entry whose size
    // cannot be read is left out. Snapshot entries are links into the blobs, so following them
    // counts the real file sizes.
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        std::error_code sizeError;
        if (it->is_regular_file(sizeError)) {
            const auto size = fs::file_size(it->path(), sizeError);
            if (!sizeError) total += size;
        }
    }
    return total;
}

Row makeRow(std::string id, std::string engine, std::vector<std::string> languages,
            std::uint64_t bytes) {
    Row row;
    row.id = std::move(id);
    row.engine = std::move(engine);
    row.languages = std::move(languages);
    row.bytes = bytes;
    return row;
}

std::vector<std::string> whisperLanguageList() {
    return {whisperLanguages().begin(), whisperLanguages().end()};
}

Row hubRow(const std::string& id, const std::string& engine, std::uint64_t tableBytes,
           const fs::path& cache) {
    Row row = makeRow(id, engine, whisperLanguageList(), tableBytes);
    if (cache.empty()) return row;
    const models::HubRepository repository{cache, id};
    // A commit alone is not enough: the snapshot must also hold the Whisper files. Otherwise the
    // model is listed as not here, with the table's size and no path.
    if (const auto commit = repository.commitOf();
        commit && models::hasWhisperFiles(repository.snapshot(*commit))) {
        row.here = true;
        row.commit = *commit;
        row.path = repository.snapshot(*commit).string();
        row.bytes = bytesUnder(repository.snapshot(*commit));
    }
    return row;
}

std::vector<Row> rows() {
    const auto cache = models::hubCacheFolderFromEnvironment();
    const auto choice = models::readChosenModel(models::configFolderFromEnvironment());
    std::vector<Row> rows;
    for (const auto& known : knownModels()) {
        if (std::string(known.id) == models::packagedModelId) {
            const auto packaged = pocketsphinx::embeddedEnglishModel();
            Row row = makeRow(known.id, known.engine, {"en-US"}, known.bytes);
            row.here = pocketsphinx::isComplete(packaged);
            if (row.here) row.path = packaged.acousticModel.parent_path().string();
            // No saved choice counts as choosing the packaged model.
            row.chosen = !choice || choice->kind == models::ModelKind::packaged;
            rows.push_back(row);
            // The user's PocketSphinx folders come right after Debian's model.
            for (const auto& folder : models::modelFoldersFromEnvironment()) {
                std::error_code error;
                for (fs::directory_iterator it(folder, error), end; !error && it != end;
                     it.increment(error)) {
                    const std::string name = it->path().filename().string();
                    // Only entries named like a locale can be models; the name also becomes the
                    // row's one language.
                    if (!models::isPlainLocaleIdentifier(name)) continue;
                    const auto found = pocketsphinx::findModel(name, {folder}, packaged);
                    // Only an answer that is this very entry makes a row; one that lies elsewhere
                    // would list a model under a folder that does not hold it.
                    if (!found || found->folder != it->path()) continue;
                    Row row = makeRow(it->path().string(), "pocketsphinx", {name},
                                      bytesUnder(it->path()));
                    row.here = true;
                    row.path = it->path().string();
                    rows.push_back(row);
                }
            }
            continue;
        }
        rows.push_back(hubRow(known.id, known.engine, known.bytes, cache));
    }
    // The packaged row was marked while it was built, so only a hub or folder choice is left to
    // match.
    if (!choice || choice->kind == models::ModelKind::packaged) return rows;
    for (auto& row : rows) {
        if (choice->kind == models::ModelKind::hub && row.id == choice->id) {
            row.chosen = true;
            return rows;
        }
    }
    // A choice the table does not name: another hub model, or a folder of the user's.
    if (choice->kind == models::ModelKind::hub) {
        // The size stays 0 until the model is in the cache, as the table has no figure for it.
        Row row = hubRow(choice->id, "whisper", 0, cache);
        row.chosen = true;
        rows.push_back(row);
    } else {
        Row row = makeRow(choice->folder.string(), "whisper", whisperLanguageList(), 0);
        row.here = models::hasWhisperFiles(choice->folder);
        if (row.here) {
            row.path = choice->folder.string();
            row.bytes = bytesUnder(choice->folder);
        }
        row.chosen = true;
        rows.push_back(row);
    }
    return rows;
}

std::string jsonLine(const std::vector<Row>& rows) {
    std::string line = "[";
    for (const auto& row : rows) {
        // Before the first row the line holds just the bracket, so a longer line means a comma is
        // due.
        if (line.size() > 1) line += ",";
        line += "{\"id\":";
        json::appendString(line, row.id);
        line += ",\"engine\":";
        json::appendString(line, row.engine);
        line += ",\"languages\":[";
        for (std::size_t i = 0; i < row.languages.size(); ++i) {
            if (i > 0) line += ",";
            json::appendString(line, row.languages[i]);
        }
        line += "],\"bytes\":" + std::to_string(row.bytes) + ",\"isHere\":";
        json::appendBoolean(line, row.here);
        line += ",\"isChosen\":";
        json::appendBoolean(line, row.chosen);
        // Path and commit are left out rather than written empty, so a reader must expect these
        // keys to be missing.
        if (!row.path.empty()) {
            line += ",\"path\":";
            json::appendString(line, row.path);
        }
        if (!row.commit.empty()) {
            line += ",\"commit\":";
            json::appendString(line, row.commit);
        }
        line += "}";
    }
    return line + "]\n";
}

// Longer text is not cut, and two spaces always follow: "whisper" at width 12 takes 14 columns.
// The width counts bytes.
std::string padded(std::string text, std::size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text + "  ";
}

std::string table(const std::vector<Row>& rows) {
    std::size_t idWidth = 2;
    for (const auto& row : rows) idWidth = std::max(idWidth, row.id.size());
    std::string text = "  " + padded("ID", idWidth) + padded("ENGINE", 12) +
                       padded("LANGUAGES", 12) + padded("SIZE", 9) + "HERE\n";
    for (const auto& row : rows) {
        // A single language is named, other numbers are counted: "99 languages" has 12 characters,
        // just the column's width.
        const std::string languages = row.languages.size() == 1
                                          ? row.languages.front()
                                          : std::to_string(row.languages.size()) + " languages";
        text += (row.chosen ? "* " : "  ") + padded(row.id, idWidth) + padded(row.engine, 12) +
                padded(languages, 12) + padded(readableBytes(row.bytes), 9) +
                (row.here ? "yes" : "no") + "\n";
    }
    text += "* is the model dictate listen uses for the languages it knows";
    for (const auto& row : rows) {
        if (row.chosen && !row.here) {
            text += "; it is not here, so sessions use Debian's model and the user's folders";
        }
    }
    return text + "\n";
}

}  // namespace

int listModels(bool json) {
    const auto text = json ? jsonLine(rows()) : table(rows());
    std::fwrite(text.data(), 1, text.size(), stdout);
    // Flushed before the test, as a write error such as a full disk may only show when the buffer
    // is written out.
    std::fflush(stdout);
    return std::ferror(stdout) ? 1 : 0;
}

}  // namespace dictatemodels
