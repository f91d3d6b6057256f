<?xml version="1.0" encoding="UTF-8"?>
<!-- The standard look: navy headings, a round emblem, thin rules. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:import href="common.xsl"/>
  <xsl:variable name="accent-red" select="0.11"/>
  <xsl:variable name="accent-green" select="0.2"/>
  <xsl:variable name="accent-blue" select="0.4"/>
  <xsl:variable name="emblem" select="'emblem.svg'"/>
</xsl:stylesheet>
