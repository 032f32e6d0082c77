<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE" sourcelanguage="en_US">
<context>
    <name>Texts</name>
    <message>
        <source>less than a minute left</source>
        <translation>weniger als eine Minute übrig</translation>
    </message>
    <message numerus="yes">
        <source>about %Ln minute(s) left</source>
        <translation>
            <numerusform>etwa %Ln Minute übrig</numerusform>
            <numerusform>etwa %Ln Minuten übrig</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>about %Ln hour(s) left</source>
        <translation>
            <numerusform>etwa %Ln Stunde übrig</numerusform>
            <numerusform>etwa %Ln Stunden übrig</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 of %2 MB</source>
        <translation>%1 von %2 MB</translation>
    </message>
    <message>
        <source>%1 · %2 MB/s · %3</source>
        <comment>sent of total · speed · time left</comment>
        <translation>%1 · %2 MB/s · %3</translation>
    </message>
    <message numerus="yes">
        <source>%1 uploaded. %Ln need(s) your attention.</source>
        <translation>
            <numerusform>%1 hochgeladen. %Ln braucht Ihre Aufmerksamkeit.</numerusform>
            <numerusform>%1 hochgeladen. %Ln brauchen Ihre Aufmerksamkeit.</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 uploaded to %2.</source>
        <translation>%1 in „%2“ hochgeladen.</translation>
    </message>
    <message>
        <source>%1 uploaded.</source>
        <translation>%1 hochgeladen.</translation>
    </message>
    <message>
        <source>Pause all</source>
        <translation>Alle pausieren</translation>
    </message>
    <message>
        <source>Resume all</source>
        <translation>Alle fortsetzen</translation>
    </message>
    <message>
        <source>Could not save this change. Check free space and try again.</source>
        <translation>Die Änderung konnte nicht gespeichert werden. Prüfen Sie den freien Speicherplatz und versuchen Sie es erneut.</translation>
    </message>
    <message numerus="yes">
        <source>Paused %Ln upload(s).</source>
        <translation>
            <numerusform>%Ln Upload pausiert.</numerusform>
            <numerusform>%Ln Uploads pausiert.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Resumed %Ln upload(s).</source>
        <translation>
            <numerusform>%Ln Upload fortgesetzt.</numerusform>
            <numerusform>%Ln Uploads fortgesetzt.</numerusform>
        </translation>
    </message>
    <message>
        <source>Connect account</source>
        <translation>Konto verbinden</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>No scene</source>
        <translation>Keine Szene</translation>
    </message>
    <message>
        <source>Untitled scene</source>
        <translation>Unbenannte Szene</translation>
    </message>
    <message>
        <source>Could not refresh scenes. Choose Refresh to try again.</source>
        <translation>Die Szenen konnten nicht aktualisiert werden. Wählen Sie „Aktualisieren“, um es erneut zu versuchen.</translation>
    </message>
    <message>
        <source>This scene is no longer available. Choose another scene.</source>
        <translation>Diese Szene ist nicht mehr verfügbar. Wählen Sie eine andere Szene.</translation>
    </message>
    <message>
        <source>Gallery</source>
        <translation>Galerie</translation>
    </message>
    <message>
        <source>Choose gallery</source>
        <translation>Galerie wählen</translation>
    </message>
    <message>
        <source>Scene</source>
        <translation>Szene</translation>
    </message>
    <message>
        <source>Choose a scene</source>
        <translation>Szene wählen</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Aktualisieren</translation>
    </message>
    <message>
        <source>Refresh the scenes of this gallery</source>
        <translation>Die Szenen dieser Galerie aktualisieren</translation>
    </message>
    <message>
        <source>No gallery selected</source>
        <translation>Keine Galerie gewählt</translation>
    </message>
    <message>
        <source>Selected gallery</source>
        <translation>Gewählte Galerie</translation>
    </message>
    <message>
        <source>Choose the gallery to upload to</source>
        <translation>Die Galerie wählen, in die hochgeladen wird</translation>
    </message>
    <message>
        <source>Uploads finished</source>
        <translation>Uploads abgeschlossen</translation>
    </message>
    <message>
        <source>Show uploader</source>
        <translation>Uploader anzeigen</translation>
    </message>
    <message>
        <source>Search galleries</source>
        <translation>Galerien durchsuchen</translation>
    </message>
    <message>
        <source>Galleries</source>
        <translation>Galerien</translation>
    </message>
    <message>
        <source>Show more</source>
        <translation>Mehr anzeigen</translation>
    </message>
    <message>
        <source>Use %1 characters or fewer.</source>
        <translation>Verwenden Sie höchstens %1 Zeichen.</translation>
    </message>
    <message>
        <source>Loading galleries…</source>
        <translation>Galerien werden geladen …</translation>
    </message>
    <message>
        <source>Try again</source>
        <translation>Erneut versuchen</translation>
    </message>
    <message>
        <source>Could not access galleries. Reconnect your account in Settings.</source>
        <translation>Kein Zugriff auf die Galerien. Verbinden Sie Ihr Konto in den Einstellungen erneut.</translation>
    </message>
    <message>
        <source>Could not load galleries. Try again.</source>
        <translation>Die Galerien konnten nicht geladen werden. Versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>No galleries found.</source>
        <translation>Keine Galerien gefunden.</translation>
    </message>
    <message>
        <source>Choose Show more to keep looking.</source>
        <translation>Wählen Sie „Mehr anzeigen“, um weiterzusuchen.</translation>
    </message>
    <message>
        <source>Untitled gallery</source>
        <translation>Unbenannte Galerie</translation>
    </message>
    <message>
        <source>Choose photo</source>
        <translation>Foto wählen</translation>
    </message>
    <message>
        <source>Choose folder</source>
        <translation>Ordner wählen</translation>
    </message>
    <message>
        <source>Stop adding</source>
        <translation>Hinzufügen beenden</translation>
    </message>
    <message>
        <source>Discard</source>
        <translation>Verwerfen</translation>
    </message>
    <message>
        <source>Discard the photos handed over by another program</source>
        <translation>Die von einem anderen Programm übergebenen Fotos verwerfen</translation>
    </message>
    <message>
        <source>Connect your account to upload %1.</source>
        <translation>Verbinden Sie Ihr Konto, um %1 hochzuladen.</translation>
    </message>
    <message>
        <source>Choose a gallery to upload %1.</source>
        <translation>Wählen Sie eine Galerie, um %1 hochzuladen.</translation>
    </message>
    <message>
        <source>Choose an available scene to upload %1.</source>
        <translation>Wählen Sie eine verfügbare Szene, um %1 hochzuladen.</translation>
    </message>
    <message>
        <source>Adding %1 next.</source>
        <translation>Als Nächstes: %1.</translation>
    </message>
    <message>
        <source>Could not open this photo. Try choosing it again.</source>
        <translation>Das Foto konnte nicht geöffnet werden. Wählen Sie es erneut.</translation>
    </message>
    <message>
        <source>Could not open this folder. Check its permissions and try again.</source>
        <translation>Der Ordner konnte nicht geöffnet werden. Prüfen Sie seine Berechtigungen und versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>Choose an available scene before adding photos.</source>
        <translation>Wählen Sie eine verfügbare Szene, bevor Sie Fotos hinzufügen.</translation>
    </message>
    <message>
        <source>Connect your account and choose a gallery first.</source>
        <translation>Verbinden Sie zuerst Ihr Konto und wählen Sie eine Galerie.</translation>
    </message>
    <message>
        <source>Photos are still being added. Wait a moment before adding more.</source>
        <translation>Es werden noch Fotos hinzugefügt. Warten Sie einen Moment, bevor Sie weitere hinzufügen.</translation>
    </message>
    <message>
        <source>Adding photos…</source>
        <translation>Fotos werden hinzugefügt …</translation>
    </message>
    <message>
        <source>Proxy from the system settings: %1</source>
        <translation>Proxy aus den Systemeinstellungen: %1</translation>
    </message>
    <message>
        <source>Network</source>
        <translation>Netzwerk</translation>
    </message>
    <message>
        <source>Limit upload speed</source>
        <translation>Upload-Geschwindigkeit begrenzen</translation>
    </message>
    <message>
        <source>Upload speed limit</source>
        <translation>Grenze der Upload-Geschwindigkeit</translation>
    </message>
    <message>
        <source> MB/s</source>
        <translation> MB/s</translation>
    </message>
    <message>
        <source>All uploads share one limit. Changes apply at once.</source>
        <translation>Alle Uploads teilen sich eine Grenze. Änderungen gelten sofort.</translation>
    </message>
    <message>
        <source>Pause uploads on metered connections</source>
        <translation>Uploads bei getakteten Verbindungen pausieren</translation>
    </message>
    <message>
        <source>Pause uploads on battery power</source>
        <translation>Uploads im Akkubetrieb pausieren</translation>
    </message>
    <message>
        <source>Uploads finish the part they are sending, then wait. The power saver mode counts as battery power.</source>
        <translation>Uploads senden ihren aktuellen Teil zu Ende und warten dann. Der Energiesparmodus zählt als Akkubetrieb.</translation>
    </message>
    <message>
        <source>checking…</source>
        <translation>wird geprüft …</translation>
    </message>
    <message>
        <source>none</source>
        <translation>keiner</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Fertig</translation>
    </message>
    <message>
        <source>JPEG photos (*.jpg *.jpeg)</source>
        <translation>JPEG-Fotos (*.jpg *.jpeg)</translation>
    </message>
    <message>
        <source>Start at login</source>
        <translation>Bei der Anmeldung starten</translation>
    </message>
    <message>
        <source>Check for updates automatically</source>
        <translation>Automatisch nach Updates suchen</translation>
    </message>
    <message>
        <source>Check for updates</source>
        <translation>Nach Updates suchen</translation>
    </message>
    <message>
        <source>Could not change update checking. Try again.</source>
        <translation>Die Update-Suche konnte nicht geändert werden. Versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>Notify when uploads finish</source>
        <translation>Benachrichtigen, wenn Uploads abgeschlossen sind</translation>
    </message>
    <message>
        <source>Copy diagnostics</source>
        <translation>Diagnose kopieren</translation>
    </message>
    <message>
        <source>Update checking isn’t available in this build.</source>
        <translation>Die Update-Suche ist in diesem Build nicht verfügbar.</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>Disconnect account</source>
        <translation>Konto trennen</translation>
    </message>
    <message>
        <source>Disconnecting stops current uploads.</source>
        <translation>Beim Trennen werden laufende Uploads gestoppt.</translation>
    </message>
    <message>
        <source>Opening your saved uploads…</source>
        <translation>Ihre gespeicherten Uploads werden geöffnet …</translation>
    </message>
    <message>
        <source>Saving your upload list before starting fresh…</source>
        <translation>Ihre Upload-Liste wird vor dem Neustart gesichert …</translation>
    </message>
    <message>
        <source>Finishing up before quitting…</source>
        <translation>Wird vor dem Beenden abgeschlossen …</translation>
    </message>
    <message>
        <source>Finishing up before updating…</source>
        <translation>Wird vor dem Update abgeschlossen …</translation>
    </message>
    <message>
        <source>Couldn’t finish saving your upload list. Your saved work has been kept. Check free space and folder access, then try again or start fresh.</source>
        <translation>Ihre Upload-Liste konnte nicht vollständig gesichert werden. Ihre gespeicherte Arbeit ist erhalten. Prüfen Sie den freien Speicherplatz und den Ordnerzugriff und versuchen Sie es dann erneut oder beginnen Sie neu.</translation>
    </message>
    <message>
        <source>This version can’t open your saved uploads. Check for updates from the File menu, or save a copy and start fresh.</source>
        <translation>Diese Version kann Ihre gespeicherten Uploads nicht öffnen. Suchen Sie im Menü „Datei“ nach Updates, oder sichern Sie eine Kopie und beginnen Sie neu.</translation>
    </message>
    <message>
        <source>Couldn’t open your saved uploads. Check free space and folder access, then try again. If this keeps happening, you can save a copy and start fresh.</source>
        <translation>Ihre gespeicherten Uploads konnten nicht geöffnet werden. Prüfen Sie den freien Speicherplatz und den Ordnerzugriff und versuchen Sie es dann erneut. Wenn das wieder passiert, können Sie eine Kopie sichern und neu beginnen.</translation>
    </message>
    <message>
        <source>Start with an empty upload list?</source>
        <translation>Mit einer leeren Upload-Liste beginnen?</translation>
    </message>
    <message>
        <source>We’ll save your current upload list and temporary Lightroom photos, then open an empty list. Unfinished uploads won’t resume automatically. Add those photos again, or publish them again from Lightroom. Your original photos and galleries will stay as they are.</source>
        <translation>Wir sichern Ihre aktuelle Upload-Liste und die temporären Lightroom-Fotos und öffnen dann eine leere Liste. Unfertige Uploads werden nicht automatisch fortgesetzt. Fügen Sie diese Fotos erneut hinzu oder veröffentlichen Sie sie erneut aus Lightroom. Ihre Originalfotos und Galerien bleiben, wie sie sind.</translation>
    </message>
    <message>
        <source>Save and start fresh</source>
        <translation>Sichern und neu beginnen</translation>
    </message>
    <message>
        <source>Keep list</source>
        <translation>Liste behalten</translation>
    </message>
    <message>
        <source>Could not check for updates</source>
        <translation>Die Update-Suche ist fehlgeschlagen</translation>
    </message>
    <message>
        <source>Reopen BRENVALE Uploader and try again.</source>
        <translation>Öffnen Sie BRENVALE Uploader erneut und versuchen Sie es noch einmal.</translation>
    </message>
    <message>
        <source>Start fresh…</source>
        <translation>Neu beginnen …</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>File</source>
        <translation>Datei</translation>
    </message>
    <message numerus="yes">
        <source>%Ln photo(s)</source>
        <translation>
            <numerusform>%Ln Foto</numerusform>
            <numerusform>%Ln Fotos</numerusform>
        </translation>
    </message>
    <message>
        <source>Added %1.</source>
        <translation>%1 hinzugefügt.</translation>
    </message>
    <message>
        <source>%1 already added.</source>
        <translation>%1 bereits hinzugefügt.</translation>
    </message>
    <message numerus="yes">
        <source>Skipped %Ln other file(s).</source>
        <translation>
            <numerusform>%Ln andere Datei übersprungen.</numerusform>
            <numerusform>%Ln andere Dateien übersprungen.</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 could not be read.</source>
        <translation>%1 nicht lesbar.</translation>
    </message>
    <message>
        <source>Stopped adding photos. %1 added.</source>
        <translation>Hinzufügen beendet. %1 hinzugefügt.</translation>
    </message>
    <message>
        <source>Added %1. Could not add the remaining files. Check free space and folder access.</source>
        <translation>%1 hinzugefügt. Die übrigen Dateien konnten nicht hinzugefügt werden. Prüfen Sie den freien Speicherplatz und den Ordnerzugriff.</translation>
    </message>
    <message numerus="yes">
        <source>%Ln folder(s)</source>
        <translation>
            <numerusform>%Ln Ordner</numerusform>
            <numerusform>%Ln Ordner</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 and %2</source>
        <comment>photos and folders</comment>
        <translation>%1 und %2</translation>
    </message>
    <message>
        <source>Waiting to upload</source>
        <translation>Wartet auf Upload</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>Pausiert</translation>
    </message>
    <message>
        <source>Cancelling</source>
        <translation>Wird abgebrochen</translation>
    </message>
    <message>
        <source>%1 · %2 / %3 MB · %4</source>
        <comment>destination · uploaded / size · state</comment>
        <translation>%1 · %2 / %3 MB · %4</translation>
    </message>
    <message>
        <source>Actions</source>
        <translation>Aktionen</translation>
    </message>
    <message>
        <source>Loading photos…</source>
        <translation>Fotos werden geladen …</translation>
    </message>
    <message>
        <source>Overall progress</source>
        <translation>Gesamtfortschritt</translation>
    </message>
    <message>
        <source>Drop JPEG photos or folders here to upload.</source>
        <translation>Ziehen Sie JPEG-Fotos oder Ordner hierher, um sie hochzuladen.</translation>
    </message>
    <message>
        <source>Uploads</source>
        <translation>Uploads</translation>
    </message>
    <message>
        <source>Press Enter on an upload for its actions.</source>
        <translation>Drücken Sie die Eingabetaste auf einem Upload für seine Aktionen.</translation>
    </message>
    <message>
        <source>Clear finished</source>
        <translation>Fertige entfernen</translation>
    </message>
    <message>
        <source>Could not load your uploads. Check free space and reopen the uploader.</source>
        <translation>Ihre Uploads konnten nicht geladen werden. Prüfen Sie den freien Speicherplatz und öffnen Sie den Uploader erneut.</translation>
    </message>
    <message>
        <source>%1 of %2 ready</source>
        <translation>%1 von %2 fertig</translation>
    </message>
    <message>
        <source>Could not clear finished uploads. Try again.</source>
        <translation>Fertige Uploads konnten nicht entfernt werden. Versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>Cancel this upload?</source>
        <translation>Diesen Upload abbrechen?</translation>
    </message>
    <message>
        <source>Its record is damaged, so it will be removed from the list. Add the photo again, or publish it again from Lightroom.</source>
        <translation>Sein Eintrag ist beschädigt und wird deshalb aus der Liste entfernt. Fügen Sie das Foto erneut hinzu oder veröffentlichen Sie es erneut aus Lightroom.</translation>
    </message>
    <message>
        <source>Cancel upload</source>
        <translation>Upload abbrechen</translation>
    </message>
    <message>
        <source>Keep upload</source>
        <translation>Upload behalten</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>Fortsetzen</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Pausieren</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>Wiederholen</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>Uploads paused. New photos wait until you choose Resume all.</source>
        <translation>Uploads pausiert. Neue Fotos warten, bis Sie „Alle fortsetzen“ wählen.</translation>
    </message>
    <message numerus="yes">
        <source>%Ln incomplete photo(s)</source>
        <translation>
            <numerusform>%Ln unvollständiges Foto</numerusform>
            <numerusform>%Ln unvollständige Fotos</numerusform>
        </translation>
    </message>
    <message>
        <source>Watching</source>
        <translation>Wird überwacht</translation>
    </message>
    <message>
        <source>Checked every minute: changes on network folders are not reported</source>
        <translation>Jede Minute geprüft: Änderungen in Netzwerkordnern werden nicht gemeldet</translation>
    </message>
    <message>
        <source>Checked every minute: the system’s limit of watched folders is reached</source>
        <translation>Jede Minute geprüft: Die Systemgrenze für überwachte Ordner ist erreicht</translation>
    </message>
    <message>
        <source>Checked every minute: changes are not reported</source>
        <translation>Jede Minute geprüft: Änderungen werden nicht gemeldet</translation>
    </message>
    <message>
        <source>Checked every minute</source>
        <translation>Jede Minute geprüft</translation>
    </message>
    <message>
        <source>Waits for its account to be connected</source>
        <translation>Wartet auf die Verbindung seines Kontos</translation>
    </message>
    <message>
        <source>Folder not found</source>
        <translation>Ordner nicht gefunden</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <comment>folder: state</comment>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>%1 added</source>
        <translation>%1 hinzugefügt</translation>
    </message>
    <message>
        <source>Watch folders: %1 added</source>
        <translation>Überwachte Ordner: %1 hinzugefügt</translation>
    </message>
    <message>
        <source>Photos saved into these folders or their sub-folders upload by themselves.</source>
        <translation>Fotos, die in diese Ordner oder ihre Unterordner gespeichert werden, werden von selbst hochgeladen.</translation>
    </message>
    <message>
        <source>Watch folders</source>
        <translation>Überwachte Ordner</translation>
    </message>
    <message>
        <source>Add folder</source>
        <translation>Ordner hinzufügen</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Entfernen</translation>
    </message>
    <message>
        <source>Incomplete, not uploaded:</source>
        <translation>Unvollständig, nicht hochgeladen:</translation>
    </message>
    <message>
        <source>Connect your account to add a watch folder.</source>
        <translation>Verbinden Sie Ihr Konto, um einen überwachten Ordner hinzuzufügen.</translation>
    </message>
    <message>
        <source>Choose a gallery in the window to add a watch folder.</source>
        <translation>Wählen Sie im Fenster eine Galerie, um einen überwachten Ordner hinzuzufügen.</translation>
    </message>
    <message>
        <source>Photos saved into a new watch folder upload to %1.</source>
        <translation>Fotos in einem neuen überwachten Ordner werden nach „%1“ hochgeladen.</translation>
    </message>
    <message>
        <source>Could not add the watch folder. Try again.</source>
        <translation>Der überwachte Ordner konnte nicht hinzugefügt werden. Versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>Could not change the watch folder. Try again.</source>
        <translation>Der überwachte Ordner konnte nicht geändert werden. Versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>Could not remove the watch folder. Try again.</source>
        <translation>Der überwachte Ordner konnte nicht entfernt werden. Versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>This folder is already watched for this gallery.</source>
        <translation>Dieser Ordner wird für diese Galerie bereits überwacht.</translation>
    </message>
    <message>
        <source>Choose a gallery to add photos.</source>
        <translation>Wählen Sie eine Galerie, um Fotos hinzuzufügen.</translation>
    </message>
    <message>
        <source>Choose a scene to add photos.</source>
        <translation>Wählen Sie eine Szene, um Fotos hinzuzufügen.</translation>
    </message>
    <message>
        <source>Connect your account to start uploading.</source>
        <translation>Verbinden Sie Ihr Konto, um mit dem Hochladen zu beginnen.</translation>
    </message>
    <message>
        <source>Uploads wait: metered connection.</source>
        <translation>Uploads warten: getaktete Verbindung.</translation>
    </message>
    <message>
        <source>Uploads wait: battery power.</source>
        <translation>Uploads warten: Akkubetrieb.</translation>
    </message>
    <message>
        <source>Uploads wait: power saver.</source>
        <translation>Uploads warten: Energiesparmodus.</translation>
    </message>
    <message>
        <source>Upload anyway</source>
        <translation>Trotzdem hochladen</translation>
    </message>
    <message>
        <source>Copied diagnostics to the clipboard.</source>
        <translation>Diagnose in die Zwischenablage kopiert.</translation>
    </message>
    <message>
        <source>Copied diagnostics to the clipboard, without your uploads.</source>
        <translation>Diagnose ohne Ihre Uploads in die Zwischenablage kopiert.</translation>
    </message>
    <message>
        <source>Settings…</source>
        <translation>Einstellungen …</translation>
    </message>
    <message>
        <source>Network…</source>
        <translation>Netzwerk …</translation>
    </message>
    <message>
        <source>Watch folders…</source>
        <translation>Überwachte Ordner …</translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <comment>button (shortcut)</comment>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <source>About BRENVALE Uploader</source>
        <translation>Über BRENVALE Uploader</translation>
    </message>
    <message>
        <source>Version %1</source>
        <translation>Version %1</translation>
    </message>
    <message>
        <source>%1 not added (added before under another name).</source>
        <translation>%1 nicht hinzugefügt (schon unter anderem Namen hinzugefügt).</translation>
    </message>
    <message numerus="yes">
        <source>%Ln have names that are not valid text. Rename them, then add them again.</source>
        <translation>
            <numerusform>%Ln hat einen Namen, der kein gültiger Text ist. Benennen Sie die Datei um und fügen Sie sie dann erneut hinzu.</numerusform>
            <numerusform>%Ln haben Namen, die kein gültiger Text sind. Benennen Sie die Dateien um und fügen Sie sie dann erneut hinzu.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln photo(s) with names that are not valid text</source>
        <translation>
            <numerusform>%Ln Foto mit einem Namen, der kein gültiger Text ist</numerusform>
            <numerusform>%Ln Fotos mit Namen, die kein gültiger Text sind</numerusform>
        </translation>
    </message>
    <message>
        <source>Name not valid text, not uploaded. Rename to upload:</source>
        <translation>Name kein gültiger Text, nicht hochgeladen. Zum Hochladen umbenennen:</translation>
    </message>
</context>
<context>
    <name>account</name>
    <message>
        <source>Not connected</source>
        <translation>Nicht verbunden</translation>
    </message>
    <message>
        <source>Checking saved connection…</source>
        <translation>Gespeicherte Verbindung wird geprüft …</translation>
    </message>
    <message>
        <source>Waiting for connection…</source>
        <translation>Warten auf Verbindung …</translation>
    </message>
    <message>
        <source>Approve this device in your browser · Code </source>
        <translation>Bestätigen Sie dieses Gerät in Ihrem Browser · Code </translation>
    </message>
    <message>
        <source>Connected to </source>
        <translation>Verbunden mit </translation>
    </message>
    <message>
        <source>Reconnect your account to continue.</source>
        <translation>Verbinden Sie Ihr Konto erneut, um fortzufahren.</translation>
    </message>
    <message>
        <source>Sign in again to continue.</source>
        <translation>Melden Sie sich erneut an, um fortzufahren.</translation>
    </message>
    <message>
        <source>Could not restore your connection. Check your connection and try again.</source>
        <translation>Ihre Verbindung konnte nicht wiederhergestellt werden. Prüfen Sie Ihre Verbindung und versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>Could not connect your account. Choose Connect account to try again.</source>
        <translation>Ihr Konto konnte nicht verbunden werden. Wählen Sie „Konto verbinden“, um es erneut zu versuchen.</translation>
    </message>
    <message>
        <source>Could not disconnect. Check your connection and try again.</source>
        <translation>Trennen fehlgeschlagen. Prüfen Sie Ihre Verbindung und versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>Your uploader connection is no longer active. Choose Connect account to continue.</source>
        <translation>Die Verbindung Ihres Uploaders ist nicht mehr aktiv. Wählen Sie „Konto verbinden“, um fortzufahren.</translation>
    </message>
    <message>
        <source>Connection cancelled. You can try again when ready.</source>
        <translation>Verbindung abgebrochen. Sie können es erneut versuchen, sobald Sie bereit sind.</translation>
    </message>
    <message>
        <source>Account disconnected.</source>
        <translation>Konto getrennt.</translation>
    </message>
    <message>
        <source>Could not open this gallery. Return to BRENVALE and choose Open uploader again, or use the gallery picker.</source>
        <translation>Diese Galerie konnte nicht geöffnet werden. Kehren Sie zu BRENVALE zurück und wählen Sie erneut „Uploader öffnen“, oder nutzen Sie die Galerieauswahl.</translation>
    </message>
    <message>
        <source>Connect your account to open this gallery.</source>
        <translation>Verbinden Sie Ihr Konto, um diese Galerie zu öffnen.</translation>
    </message>
    <message>
        <source>Opening gallery…</source>
        <translation>Galerie wird geöffnet …</translation>
    </message>
</context>
<context>
    <name>app</name>
    <message>
        <source>Could not connect to BRENVALE with these startup settings. Use the official uploader or check your development app address, then reopen it.</source>
        <translation>Mit diesen Starteinstellungen konnte keine Verbindung zu BRENVALE hergestellt werden. Verwenden Sie den offiziellen Uploader oder prüfen Sie Ihre Entwicklungsadresse und öffnen Sie ihn dann erneut.</translation>
    </message>
    <message>
        <source>Could not open the uploader. Quit any other copy of BRENVALE Uploader, check folder access, and reopen it.</source>
        <translation>Der Uploader konnte nicht geöffnet werden. Beenden Sie jede andere Kopie von BRENVALE Uploader, prüfen Sie den Ordnerzugriff und öffnen Sie ihn erneut.</translation>
    </message>
</context>
<context>
    <name>platform</name>
    <message>
        <source>Could not locate your saved uploads. Check your computer’s folder access and reopen the uploader.</source>
        <translation>Ihre gespeicherten Uploads wurden nicht gefunden. Prüfen Sie den Ordnerzugriff Ihres Computers und öffnen Sie den Uploader erneut.</translation>
    </message>
    <message>
        <source>Uploads resume when your connection returns. Originals stay on your computer.</source>
        <translation>Uploads werden fortgesetzt, sobald Ihre Verbindung zurück ist. Originale bleiben auf Ihrem Computer.</translation>
    </message>
    <message>
        <source>Open Startup Applications</source>
        <translation>Autostart-Programme öffnen</translation>
    </message>
    <message>
        <source>Install BRENVALE Uploader (for example from its package) and open it from your applications menu to start at login.</source>
        <translation>Installieren Sie BRENVALE Uploader (zum Beispiel aus seinem Paket) und öffnen Sie ihn aus dem Anwendungsmenü, um ihn bei der Anmeldung zu starten.</translation>
    </message>
    <message>
        <source>Allow BRENVALE Uploader in your desktop’s Startup Applications.</source>
        <translation>Erlauben Sie BRENVALE Uploader in den Autostart-Programmen Ihrer Arbeitsumgebung.</translation>
    </message>
    <message>
        <source>Could not change this setting. Check Startup Applications in your desktop’s settings.</source>
        <translation>Diese Einstellung konnte nicht geändert werden. Prüfen Sie die Autostart-Programme in den Einstellungen Ihrer Arbeitsumgebung.</translation>
    </message>
    <message>
        <source>Could not open Startup Applications. Open your desktop’s settings, then choose Startup Applications.</source>
        <translation>Die Autostart-Programme konnten nicht geöffnet werden. Öffnen Sie die Einstellungen Ihrer Arbeitsumgebung und wählen Sie dann „Autostart-Programme“.</translation>
    </message>
    <message>
        <source>Your keyring did not answer. Unlock it in your desktop’s password manager, then try again.</source>
        <translation>Ihr Schlüsselbund hat nicht geantwortet. Entsperren Sie ihn in der Passwortverwaltung Ihrer Arbeitsumgebung und versuchen Sie es dann erneut.</translation>
    </message>
    <message>
        <source>No keyring is available to keep your connection. Install and start a Secret Service, such as your desktop’s keyring, then try again.</source>
        <translation>Kein Schlüsselbund ist verfügbar, um Ihre Verbindung zu speichern. Installieren und starten Sie einen Secret Service, etwa den Schlüsselbund Ihrer Arbeitsumgebung, und versuchen Sie es dann erneut.</translation>
    </message>
    <message>
        <source>Saving the connection in your keyring…</source>
        <translation>Die Verbindung wird in Ihrem Schlüsselbund gespeichert …</translation>
    </message>
</context>
<context>
    <name>queue</name>
    <message>
        <source>This upload&apos;s record is damaged. Cancel it and add the photo again.</source>
        <translation>Der Eintrag dieses Uploads ist beschädigt. Brechen Sie ihn ab und fügen Sie das Foto erneut hinzu.</translation>
    </message>
    <message>
        <source>Unknown photo</source>
        <translation>Unbekanntes Foto</translation>
    </message>
    <message>
        <source>Waiting to upload</source>
        <translation>Wartet auf Upload</translation>
    </message>
    <message>
        <source>Uploading</source>
        <translation>Wird hochgeladen</translation>
    </message>
    <message>
        <source>Preparing photo</source>
        <translation>Foto wird vorbereitet</translation>
    </message>
    <message>
        <source>Ready</source>
        <translation>Fertig</translation>
    </message>
    <message>
        <source>Cancelled</source>
        <translation>Abgebrochen</translation>
    </message>
    <message>
        <source>This upload has stopped. Choose Retry to start again.</source>
        <translation>Dieser Upload wurde gestoppt. Wählen Sie „Wiederholen“, um neu zu beginnen.</translation>
    </message>
    <message>
        <source>This photo could not be prepared. Choose Cancel upload, then export a new JPEG and add it again.</source>
        <translation>Dieses Foto konnte nicht vorbereitet werden. Wählen Sie „Upload abbrechen“, exportieren Sie dann ein neues JPEG und fügen Sie es erneut hinzu.</translation>
    </message>
    <message>
        <source>Photo unavailable or changed. Restore the original, then retry.</source>
        <translation>Foto nicht verfügbar oder geändert. Stellen Sie das Original wieder her und wiederholen Sie dann.</translation>
    </message>
    <message>
        <source>Sign in again to continue.</source>
        <translation>Melden Sie sich erneut an, um fortzufahren.</translation>
    </message>
    <message>
        <source>Could not upload this photo. Check the gallery, then retry.</source>
        <translation>Dieses Foto konnte nicht hochgeladen werden. Prüfen Sie die Galerie und wiederholen Sie dann.</translation>
    </message>
    <message>
        <source>Connection interrupted. Retrying automatically.</source>
        <translation>Verbindung unterbrochen. Wird automatisch wiederholt.</translation>
    </message>
    <message>
        <source>The proxy refused the connection. Retrying automatically.</source>
        <translation>Der Proxy hat die Verbindung abgelehnt. Wird automatisch wiederholt.</translation>
    </message>
    <message>
        <source>The proxy asks for a sign-in. Check the system’s proxy settings. Retrying automatically.</source>
        <translation>Der Proxy verlangt eine Anmeldung. Prüfen Sie die Proxy-Einstellungen des Systems. Wird automatisch wiederholt.</translation>
    </message>
    <message>
        <source>Uploads stopped because progress could not be saved. Check free space and reopen the uploader.</source>
        <translation>Die Uploads wurden gestoppt, weil der Fortschritt nicht gespeichert werden konnte. Prüfen Sie den freien Speicherplatz und öffnen Sie den Uploader erneut.</translation>
    </message>
    <message>
        <source>Could not hash this photo: OpenSSL’s libcrypto is missing. Install it, then retry.</source>
        <translation>Der Hashwert dieses Fotos konnte nicht berechnet werden: libcrypto von OpenSSL fehlt. Installieren Sie es und wiederholen Sie dann.</translation>
    </message>
    <message>
        <source>Uploads stopped because the system could not start another task. Close some programs, then reopen the uploader.</source>
        <translation>Die Uploads wurden gestoppt, weil das System keine weitere Aufgabe starten konnte. Schließen Sie einige Programme und öffnen Sie den Uploader erneut.</translation>
    </message>
</context>
</TS>
