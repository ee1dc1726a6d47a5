<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<!-- A few of the app's texts in German, for the tests that check a
     translation is found and reaches texts made in several places. -->
<TS version="2.1" language="de">
<context>
    <name>PanelTexts</name>
    <message>
        <source>Limiting is off, monitoring only</source>
        <translation>Begrenzen ist aus, nur Beobachten</translation>
    </message>
    <message>
        <source>%1 is using %2 cores</source>
        <translation>%2 Kerne belegt %1</translation>
    </message>
</context>
<context>
    <name>RuleEditorTexts</name>
    <message>
        <source>%1 is a shell: this rule limits every job that any %1 starts from now on.</source>
        <translation>%1 ist eine Shell: diese Regel begrenzt von jetzt an jede Arbeit, die eine %1 startet.</translation>
    </message>
    <message>
        <source>Using %1 of %2 cores</source>
        <translation>%1 von %2 Kernen belegt</translation>
    </message>
</context>
<context>
    <name>ChartPoints</name>
    <message>
        <source>%1 min ago</source>
        <translation>vor %1 min</translation>
    </message>
</context>
<context>
    <name>trevlin::ui::AppsTableModel</name>
    <message>
        <source>Rule</source>
        <translation>Regel</translation>
    </message>
</context>
</TS>
