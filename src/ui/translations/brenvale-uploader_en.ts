<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="en_US">
<context>
    <name>Texts</name>
    <message numerus="yes">
        <source>about %Ln minute(s) left</source>
        <translation>
            <numerusform>about %Ln minute left</numerusform>
            <numerusform>about %Ln minutes left</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>about %Ln hour(s) left</source>
        <translation>
            <numerusform>about %Ln hour left</numerusform>
            <numerusform>about %Ln hours left</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 uploaded. %Ln need(s) your attention.</source>
        <translation>
            <numerusform>%1 uploaded. %Ln needs your attention.</numerusform>
            <numerusform>%1 uploaded. %Ln need your attention.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Paused %Ln upload(s).</source>
        <translation>
            <numerusform>Paused %Ln upload.</numerusform>
            <numerusform>Paused %Ln uploads.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Resumed %Ln upload(s).</source>
        <translation>
            <numerusform>Resumed %Ln upload.</numerusform>
            <numerusform>Resumed %Ln uploads.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln photo(s)</source>
        <translation>
            <numerusform>%Ln photo</numerusform>
            <numerusform>%Ln photos</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Skipped %Ln other file(s).</source>
        <translation>
            <numerusform>Skipped %Ln other file.</numerusform>
            <numerusform>Skipped %Ln other files.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln folder(s)</source>
        <translation>
            <numerusform>%Ln folder</numerusform>
            <numerusform>%Ln folders</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln incomplete photo(s)</source>
        <translation>
            <numerusform>%Ln incomplete photo</numerusform>
            <numerusform>%Ln incomplete photos</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln have names that are not valid text. Rename them, then add them again.</source>
        <translation>
            <numerusform>%Ln has a name that is not valid text. Rename it, then add it again.</numerusform>
            <numerusform>%Ln have names that are not valid text. Rename them, then add them again.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln photo(s) with names that are not valid text</source>
        <translation>
            <numerusform>%Ln photo with a name that is not valid text</numerusform>
            <numerusform>%Ln photos with names that are not valid text</numerusform>
        </translation>
    </message>
</context>
</TS>
