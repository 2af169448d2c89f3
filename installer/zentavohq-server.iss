; ZentavoHQ Server's Windows installer, for Inno Setup 6.3 or later. See docs/release.md.
;
;   iscc /DStageDir=C:\zentavo\stage installer\zentavohq-server.iss
;
; StageDir is the folder made by `cmake --install <build> --prefix <StageDir>` and windeployqt:
; the programs with their DLLs and Qt plugins, assets\icons\ and hub\web\static\ beside them, the
; layout in which the installed program finds its icon and web pages.
;
; The hub relies on this installer's contract (hub/app/update_check.h, core/install_convergence.h):
;   - the application id below, whose uninstall entry
;     HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\{3E7A9D21-...}_is1 holds
;     "InstallLocation" (the install folder) and "DisplayVersion" (AppVersion);
;   - the program file ZentavoHQ-Server.exe in the install folder;
;   - an output file name holding "Server-Setup" and ending in .exe;
;   - a silent run with /VERYSILENT /SUPPRESSMSGBOXES /NORESTART /NOCANCEL replaces the files of
;     the hub that started it (and has just quit) and starts the program again.

#if Ver < EncodeVer(6, 3, 0)
  #error Inno Setup 6.3 or later is needed (x64compatible)
#endif

#define AppName "ZentavoHQ Server"
#define AppExeName "ZentavoHQ-Server.exe"

; The version comes from VERSION at the top of the tree, the only place it is written; a build
; made with ZENTAVO_VERSION_OVERRIDE passes its own (iscc /DAppVersion=...).
#ifndef AppVersion
  #define VersionFile FileOpen(AddBackslash(SourcePath) + "..\VERSION")
  #define AppVersion Trim(FileRead(VersionFile))
  #expr FileClose(VersionFile)
  #undef VersionFile
#endif
#if AppVersion == ""
  #error VERSION is empty
#endif

#ifndef StageDir
  #error Pass the staging folder: iscc /DStageDir=<folder> zentavohq-server.iss
#endif
#ifndef OutputDir
  #define OutputDir "Output"
#endif

; Deployment values, set when the installer is built (iscc /DZoneSecret=... and so on). Each one
; that is not empty is written as a machine-wide environment variable, which the program reads
; over the default built into it; an empty one leaves the built-in default in force.
;   ZoneSecret       ZENTAVOHQ_ZONE_SECRET        the zone secret shared with the agents' build
;   ReleaseApi       ZENTAVOHQ_RELEASE_API        base address of the release service's REST API
;   ReleaseRepo      ZENTAVOHQ_RELEASE_REPO       owner/name of the release repository
;   UpdatePublicKey  ZENTAVOHQ_UPDATE_PUBLIC_KEY  Ed25519 key that signs the installers
; The initial admin password is deliberately not one of them: built into an installer it would be
; the same known password on every machine. The hub generates one at its first start and shows
; it once; a scripted deployment can set ZENTAVOHQ_ADMIN_PASSWORD for that first start.
#ifndef ZoneSecret
  #define ZoneSecret ""
#endif
#ifndef ReleaseApi
  #define ReleaseApi ""
#endif
#ifndef ReleaseRepo
  #define ReleaseRepo ""
#endif
#ifndef UpdatePublicKey
  #define UpdatePublicKey ""
#endif
; Inno reads "{" in a value as the start of a constant; a literal one is written "{{".
#define InnoText(str S) StringChange(S, "{", "{{")
#if ZoneSecret != "" && Len(ZoneSecret) != 13
  #error ZoneSecret must be exactly 13 ASCII characters, as the hub and the agents require
#endif

[Setup]
; The doubled brace is Inno's escape: the id itself is {3E7A9D21-4F06-48C2-A1E5-90B4D2C7F3A8}.
AppId={{3E7A9D21-4F06-48C2-A1E5-90B4D2C7F3A8}
AppName={#AppName}
AppVersion={#AppVersion}
AppVerName={#AppName} {#AppVersion}
AppPublisher=ZentavoHQ
VersionInfoVersion={#AppVersion}
DefaultDirName={autopf}\{#AppName}
DefaultGroupName={#AppName}
DisableProgramGroupPage=yes
; Machine-wide: the uninstall entry goes under HKLM, in the 64-bit registry view.
PrivilegesRequired=admin
ArchitecturesAllowed=x64compatible
ArchitecturesInstallIn64BitMode=x64compatible
OutputDir={#OutputDir}
OutputBaseFilename=ZentavoHQ-Server-Setup-{#AppVersion}
SetupIconFile=..\assets\icons\zentavohq.ico
UninstallDisplayIcon={app}\{#AppExeName}
UninstallDisplayName={#AppName}
Compression=lzma2
SolidCompression=yes
WizardStyle=modern
; The hub quits once it has started the installer; whatever still holds a file is closed through
; the Restart Manager. The program is started again by [Run] below, not by the Restart Manager.
CloseApplications=yes
RestartApplications=no
ChangesEnvironment=yes

[Tasks]
Name: "desktopicon"; Description: "{cm:CreateDesktopIcon}"; GroupDescription: "{cm:AdditionalIcons}"; Flags: unchecked

[InstallDelete]
; The web pages are exactly the release's: files a newer release dropped must not linger.
Type: filesandordirs; Name: "{app}\hub\web\static"

[Files]
Source: "{#StageDir}\*"; DestDir: "{app}"; Flags: ignoreversion recursesubdirs createallsubdirs; Excludes: "*.sqlite,*.sqlite-wal,*.sqlite-shm"

[Dirs]
; The data folder of the database (%PROGRAMDATA%\ZentavoHQ), writable by the operators' accounts.
; Never part of the install folder and never removed: uninstalling keeps the operator's data.
Name: "{commonappdata}\ZentavoHQ"; Permissions: users-modify; Flags: uninsneveruninstall

[Icons]
Name: "{group}\{#AppName}"; Filename: "{app}\{#AppExeName}"
Name: "{group}\{cm:UninstallProgram,{#AppName}}"; Filename: "{uninstallexe}"
Name: "{autodesktop}\{#AppName}"; Filename: "{app}\{#AppExeName}"; Tasks: desktopicon

[Registry]
#define EnvironmentKey "SYSTEM\CurrentControlSet\Control\Session Manager\Environment"
#if ZoneSecret != ""
Root: HKLM; Subkey: "{#EnvironmentKey}"; ValueType: string; ValueName: "ZENTAVOHQ_ZONE_SECRET"; ValueData: "{#InnoText(ZoneSecret)}"; Flags: uninsdeletevalue
#endif
#if ReleaseApi != ""
Root: HKLM; Subkey: "{#EnvironmentKey}"; ValueType: string; ValueName: "ZENTAVOHQ_RELEASE_API"; ValueData: "{#InnoText(ReleaseApi)}"; Flags: uninsdeletevalue
#endif
#if ReleaseRepo != ""
Root: HKLM; Subkey: "{#EnvironmentKey}"; ValueType: string; ValueName: "ZENTAVOHQ_RELEASE_REPO"; ValueData: "{#InnoText(ReleaseRepo)}"; Flags: uninsdeletevalue
#endif
#if UpdatePublicKey != ""
Root: HKLM; Subkey: "{#EnvironmentKey}"; ValueType: string; ValueName: "ZENTAVOHQ_UPDATE_PUBLIC_KEY"; ValueData: "{#InnoText(UpdatePublicKey)}"; Flags: uninsdeletevalue
#endif

[Run]
; An interactive install offers to start the program; a silent update (the hub's own) starts it
; again without asking, so the update ends with the hub running as before. A silent first
; install, by a deployment tool, starts nothing. The program is started through Explorer: the
; hub starts a silent update elevated, so a direct start would run the console as administrator,
; and with the environment this installer was started with, not the values it has just written.
Filename: "{win}\explorer.exe"; Parameters: """{app}\{#AppExeName}"""; Description: "{cm:LaunchProgram,{#AppName}}"; Flags: nowait postinstall skipifsilent
Filename: "{win}\explorer.exe"; Parameters: """{app}\{#AppExeName}"""; Flags: nowait; Check: IsSilentUpdate

[Code]
var
  WasInstalled: Boolean;

function InitializeSetup(): Boolean;
begin
  { Looked at before this run writes its own uninstall entry. }
  WasInstalled := RegValueExists(HKLM,
    'SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\{3E7A9D21-4F06-48C2-A1E5-90B4D2C7F3A8}_is1',
    'InstallLocation');
  Result := True;
end;

function IsSilentUpdate(): Boolean;
begin
  Result := WizardSilent and WasInstalled;
end;
