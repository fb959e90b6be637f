#pragma once

// Puts every built subsystem's native registrar in its slot of the start-up order. Called once
// before CScriptManager::RegisterJavaClasses, by the program and by the native-binding test.
void InstallEngineRegistrars();
