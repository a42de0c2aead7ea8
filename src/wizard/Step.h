#pragma once

namespace tagsmith {

// The states of the wizard.
enum class Step {
  Title,
  DriveDirectory,
  NoLibrary,
  LibraryDiscovery,
  LibraryChooser,
  GraphicChooser,
  LoadGraphic,
  LabelEditor,
  PrintOptions,  // the number entry
  PrinterMenu,
  PrintRun,
  FinalMenu,
  OrderForm,
  Quit,  // the QuitPath
  End,
};

const char* StepName(Step step);

}  // namespace tagsmith
