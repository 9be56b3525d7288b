// The updater's names for the hot-update journal and the whole-file helpers, which live with the
// downloads in resources/download/update_journal.h (the on-demand downloader writes the same
// journal, and sits below the launcher).
#pragma once

#include "resources/download/update_journal.h"

namespace updater {

using Core::ReadWholeFile;
using Core::UpdateJournal;
using Core::WriteFileAtomically;

}  // namespace updater
