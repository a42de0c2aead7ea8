// LoadGraphic: the chosen name back to its record number, then that record's bitmap.
#include <utility>

#include "core/GraphicLookup.h"
#include "graphics/LibraryFile.h"
#include "wizard/services/QuitRequest.h"
#include "wizard/Steps.h"

namespace tagsmith {

Step LoadGraphic(Session& session) {
  WizardState& state = session.state;
  LibraryFile file(session.dirs, session.trap);
  std::optional<std::int32_t> index = std::exchange(state.ChosenIndex, std::nullopt);
  if (!index) {
    file.Open(state.NameFileName);
    index = FindGraphicIndex(file, state.ChosenName, [&] { CheckQuit(session.console); });
    file.Close();
  }
  if (!index) {
    // The name file no longer holds the name: back to the list rather than a wrong picture.
    session.console.Beep();
    return Step::GraphicChooser;
  }
  state.GraphicIndex = *index;
  state.GraphicFileName = GraphicFileNameFor(state.NameFileName);
  state.Bitmap = {};
  file.Open(state.GraphicFileName);
  state.Bitmap = ReadGraphicRecord(file, LibraryKindOf(state.GraphicFileName), state.GraphicIndex);
  file.Close();
  return Step::LabelEditor;
}

}  // namespace tagsmith
