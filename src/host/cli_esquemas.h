// Support subcommand `esquemas`: lists the event-schema layouts the agent
// finds, and installs a layout's schema package as eSocial publishes it
// into the per-user Schemas folder (or a folder given), whole or not at all.
#pragma once

#include <string>
#include <vector>

namespace orvo {

// RunEsquemas: esquemas [--pasta PASTA] lists the Schemas folders searched
// and, per layout, where its event schemas are and which event types have
// none (exit 0; 2 usage or settings error).
//
// esquemas instalar PACOTE.zip|PASTA [--pasta PASTA] installs a package: a
// zip or folder of XSD files, in its root or in one folder below it. Every
// file must be an XSD schema that compiles, the event schemas must all
// belong to one layout (their target namespaces), and the others must be
// the schemas they include or import. The files go to
// <PASTA or the user's Schemas folder>/<layout>/, replacing a layout
// installed there before in one step. Exit 0 installed, 1 refused (nothing
// changed), 2 usage or settings error.
int RunEsquemas(const std::vector<std::string>& args);

}  // namespace orvo
